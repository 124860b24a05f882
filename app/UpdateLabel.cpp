/*
 * Builds the update line: the check's result as rich text with a download link, and the newest
 * build's description as its tool tip.
 */
#include "app/UpdateLabel.h"

#include "app/UpdateCheck.h"

#include <QLabel>

// latestBuild() and latestBuildInfo() each wait for the feed, so this blocks until both fetches
// have ended.
QLabel* createUpdateLabel(QWidget* parent)
{
    return createUpdateLabel(parent, latestBuild(), latestBuildInfo());
}

QLabel* createUpdateLabel(QWidget* parent, const std::string& latest, const std::string& latestInfo)
{
    auto* label = new QLabel(parent);
    label->setObjectName("updateLabel");
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                   Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(true);
    label->setText(QString::fromStdString(updateLineText(latest)));

    // The description is the feed's plain text; keep Qt from reading markup into it.
    const QString info = QString::fromStdString(latestInfo);
    // Converted text shows literally, and text Qt would not take for markup goes in unchanged.
    label->setToolTip(Qt::mightBeRichText(info) ? Qt::convertFromPlainText(info) : info);
    return label;
}
