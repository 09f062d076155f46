// Labels and tooltips that show their text as plain text.
#include "platform/qt/qtplaintext.h"

#include <QLabel>
#include <QTextDocument>

QLabel* NewPlainLabel(QWidget* Parent) {
  auto* label = new QLabel(Parent);
  MakePlainText(label);
  return label;
}

void MakePlainText(QLabel* Label) {
  if (Label != nullptr) Label->setTextFormat(Qt::PlainText);
}

QString PlainToolTip(const QString& Text) {
  if (Text.isEmpty()) return Text;
  return Qt::convertFromPlainText(Text, Qt::WhiteSpacePre);
}
