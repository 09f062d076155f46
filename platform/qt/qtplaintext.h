// Texts shown as they stand. File names and error texts come from outside:
// a Qt label or tooltip guesses whether its text is markup, so a name like
// "<h1>BROKEN.jpg" would be drawn as a heading with part of it hidden (and
// rich text can pull in local image files). Everything that shows such a
// text goes through these.
#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label that shows its text as plain text.
QLabel* NewPlainLabel(QWidget* Parent);
// Makes an existing label show plain text.
void MakePlainText(QLabel* Label);
// A tooltip that shows Text as it stands. Tooltips have no plain-text mode,
// so the text is escaped into a paragraph that keeps its blanks and lines.
QString PlainToolTip(const QString& Text);
