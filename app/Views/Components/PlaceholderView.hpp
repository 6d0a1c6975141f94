#pragma once

#include <QWidget>
#include <string_view>

namespace varno {

// A titled placeholder: a large symbol, a title and one sentence, centred. Stands for a screen
// that is not there yet and for empty states.
class PlaceholderView final : public QWidget {
 public:
  PlaceholderView(std::string_view symbol, const QString& title, const QString& text,
                  QWidget* parent = nullptr);
};

}  // namespace varno
