#pragma once

#include <string>

class QLabel;
class QWidget;

// The update line: the update check's result with a link to the newest package, and the newest build's
// description as tool tip. Waits for the update fetches when they are still running.
QLabel* createUpdateLabel(QWidget* parent);
// The same for feed texts already at hand (empty: the feed could not be read).
QLabel* createUpdateLabel(QWidget* parent, const std::string& latest, const std::string& latestInfo);
