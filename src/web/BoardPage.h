#pragma once

#include <QByteArray>

// The board page (/board): one self-contained HTML document, its style and script inline,
// made from the page's sources compiled into the program (src/web/board). It loads
// nothing from elsewhere, since a venue's network often has no way out, and its
// Content-Security-Policy admits only its own inline style and script (by their hashes)
// and connections to the console itself, so the key in its address goes nowhere else.
QByteArray BoardPage();
