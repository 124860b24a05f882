#pragma once

class QLabel;
class QWidget;

// The update line: the update check's result with a link to the newest package, and the newest build's
// description as tool tip. Waits for the update fetches when they are still running.
QLabel* createUpdateLabel(QWidget* parent);
