#pragma once

#include <string>

class QWidget;

// A frameless message box over `parent` that fades out over 2.5 s and then goes away.
class ToastMessage {
public:
    static void show(QWidget* parent, const std::string& text);
};
