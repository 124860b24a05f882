#pragma once

#include "DurUDOr/ScriptDialog.h"

#include <QPointer>

#include <vector>

class QDialog;

namespace DurUDOr {

// The Qt boxes for a page's alert, confirm and prompt, titled with the page's host. One at a time: a page calling
// alert() in a loop must not bury the desktop.
class ScriptDialogBoxes {
public:
    ScriptDialogBoxes() = default;
    // Boxes still waiting for an answer go with it; their pages get none.
    ~ScriptDialogBoxes();
    ScriptDialogBoxes(const ScriptDialogBoxes&) = delete;
    ScriptDialogBoxes& operator=(const ScriptDialogBoxes&) = delete;

    // A ScriptDialogCallback: false while another box is on screen.
    bool Show(const ScriptDialog& dialog, ScriptDialogAnswer answer);

private:
    // The box on screen.
    QPointer<QDialog> open;
    // Confirmations and prompts not answered yet.
    std::vector<QPointer<QDialog>> waiting;
};

} // namespace DurUDOr
