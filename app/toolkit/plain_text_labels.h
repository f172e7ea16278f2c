#pragma once

class QLabel;

// Labels show text as text. A label whose format was left automatic would read a server's or a
// user's "<b>", "<a href>" or "<img>" as markup (a business name turning into a big red link);
// every such label is made plain before it is first drawn. A label that really holds markup
// says so with setTextFormat(Qt::RichText) and escapes what it quotes.
namespace toolkit {

// Installed on the application when the toolkit loads; safe to call again.
void installPlainTextLabels();
// Whether a label shows its text as plain text (or would, once polished).
bool showsPlainText(const QLabel* label);

} // namespace toolkit
