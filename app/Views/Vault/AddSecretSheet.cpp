#include "Views/Vault/AddSecretSheet.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/OverlayHost.hpp"
#include "Views/Vault/VaultTintColor.hpp"

namespace varno {
namespace {

QLineEdit* addSecretField(const char* name, std::string_view label, std::string_view prompt,
                          QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setPlaceholderText(qText(prompt));
  field->setAccessibleName(qText(label));
  return field;
}

QLabel* addSecretNote(const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(TextStyle::caption));
  label->setWordWrap(true);
  setTextColor(label, color);
  return label;
}

}  // namespace

AddSecretSheet::AddSecretSheet(VaultManager& vault, std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), model_(vault), dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("addSecretSheet"));
  setProperty("addSecretSheet", true);
  setStyleSheet(QStringLiteral("QFrame[addSecretSheet=\"true\"] { background: %1; border: 1px "
                               "solid %2; border-radius: 12px; }")
                    .arg(Theme::css(Theme::color(ColorRole::controlBackground)),
                         Theme::css(Theme::color(ColorRole::separator))));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* title = new QLabel(qText(AddSecretModel::title), this);
  title->setObjectName(QStringLiteral("addSecretTitle"));
  title->setFont(Theme::font(TextStyle::headline));
  layout->addWidget(title);
  layout->addSpacing(12);

  auto* form = new QWidget(this);
  form->setObjectName(QStringLiteral("addSecretForm"));
  form->setFixedWidth(AddSecretModel::formWidth);
  auto* fields = new QFormLayout(form);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setHorizontalSpacing(10);
  fields->setVerticalSpacing(8);
  fields->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  name_ = addSecretField("secretNameField", AddSecretModel::nameLabel, AddSecretModel::namePrompt,
                         form);
  value_ = addSecretField("secretValueField", AddSecretModel::valueLabel,
                          AddSecretModel::valuePrompt, form);
  value_->setEchoMode(QLineEdit::Password);
  description_ = addSecretField("secretDescriptionField", AddSecretModel::descriptionLabel,
                                AddSecretModel::descriptionPrompt, form);
  fields->addRow(qText(AddSecretModel::nameLabel), name_);
  fields->addRow(qText(AddSecretModel::valueLabel), value_);
  fields->addRow(qText(AddSecretModel::descriptionLabel), description_);
  layout->addWidget(form);

  // The warning while the name is taken: the triangle and the sentence, in orange.
  warning_ = new QWidget(this);
  warning_->setObjectName(QStringLiteral("duplicateWarning"));
  warning_->setFixedWidth(AddSecretModel::formWidth);
  auto* warningRow = new QHBoxLayout(warning_);
  warningRow->setContentsMargins(0, 8, 0, 0);
  warningRow->setSpacing(6);
  const QColor orange = vaultTextColor(VaultTint::orange);
  auto* triangle = new QLabel(warning_);
  const int side = QFontMetrics(Theme::font(TextStyle::caption)).height();
  triangle->setPixmap(Symbols::icon(AddSecretModel::warningSymbol, orange).pixmap(side, side));
  warningRow->addWidget(triangle, 0, Qt::AlignTop);
  warningText_ = addSecretNote(orange, warning_);
  warningText_->setObjectName(QStringLiteral("duplicateWarningText"));
  warningRow->addWidget(warningText_, 1);
  layout->addWidget(warning_);

  error_ = addSecretNote(vaultTextColor(VaultTint::red), this);
  error_->setObjectName(QStringLiteral("secretWriteError"));
  error_->setFixedWidth(AddSecretModel::formWidth);
  error_->setContentsMargins(0, 8, 0, 0);
  layout->addWidget(error_);

  layout->addSpacing(12);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch();
  auto* cancel = new QPushButton(qText(AddSecretModel::cancelTitle), this);
  cancel->setObjectName(QStringLiteral("cancelAddSecret"));
  OverlayHost::markCancel(cancel);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (dismiss_) dismiss_();
  });
  buttons->addWidget(cancel);
  addButton_ = new QPushButton(qText(AddSecretModel::addTitle), this);
  addButton_->setObjectName(QStringLiteral("confirmAddSecret"));
  addButton_->setDefault(true);
  applyGlassProminentButtonStyle(addButton_);
  connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
  buttons->addWidget(addButton_);
  layout->addLayout(buttons);

  const auto edited = [this](QLineEdit* field, std::string AddSecretModel::*member) {
    connect(field, &QLineEdit::textChanged, this, [this, field, member] {
      model_.*member = field->text().toStdString();
      refresh();
    });
  };
  edited(name_, &AddSecretModel::name);
  edited(value_, &AddSecretModel::value);
  edited(description_, &AddSecretModel::description);
  refresh();
}

void AddSecretSheet::refresh() {
  const auto warning = model_.warning();
  warningText_->setText(QString::fromStdString(warning.value_or("")));
  warning_->setVisible(warning.has_value());
  error_->setText(QString::fromStdString(model_.errorText().value_or("")));
  error_->setVisible(model_.errorText().has_value());
  addButton_->setEnabled(model_.canAdd());
  adjustSize();
}

void AddSecretSheet::add() {
  // Return on a form that cannot be added does nothing, as the disabled button does.
  if (!model_.add()) {
    refresh();
    return;
  }
  if (dismiss_) dismiss_();
}

}  // namespace varno
