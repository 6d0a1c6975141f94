/*
 * Puts the secret's text and the hint into one QMimeData, so they reach the clipboard together;
 * the clipboard then owns that object.
 */
#include "Views/Vault/SecretClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace varno {

void copySecretToClipboard(const std::string& value) {
  auto* data = new QMimeData();
  data->setText(QString::fromStdString(value));
  data->setData(QString::fromLatin1(passwordManagerHintType), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace varno
