#pragma once

#include <string>

class QWidget;

// Small modal dialogs shared by the commands.

// A label, the value in a read-only line edit with a "Copy" button, and "Close".
void ShowMessageWithCopyButton(QWidget* parent, const std::string& label, const std::string& value);

// Puts `text` as plain text on the clipboard (not the selection).
void CopyToClipboard(const std::string& text);

// Offers `initial` (shown shortened, as it is usually a real token), which "Clear" empties and "Randomize" replaces
// with 32 random letters and digits.
// Returns the text on "OK" with *ok true; otherwise the empty string with *ok false.
std::string ShowRandomStringMessage(QWidget* parent, const std::string& label, const std::string& initial, bool* ok);
