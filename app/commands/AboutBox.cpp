/*
 * Shows the modal About box. It first starts the update feed fetch and waits for it off the GUI
 * thread, with Cancel available. It then builds a dialog of notices, logo, title, legal line,
 * build line and update line, and runs it until Close. buildLine() turns the compile date and the
 * build's change-list number into the build text.
 */
#include "app/commands/AboutBox.h"

#include "app/Resources.h"
#include "app/UpdateCheck.h"
#include "app/UpdateLabel.h"
#include "app/commands/CommandContext.h"
#include "app/commands/CommandText.h"
#include "http/TransferControl.h"
#include "helpers/InstallLayout.h"
#include "helpers/QVFiles.h"
#include "helpers/QVStrings.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace AboutBox {

namespace {

constexpr const char* kTitle = "kivoSSO 1.0";
constexpr const char* kLegalNotice = "Copyright © the kivoSSO developers. Open-source notices above.";

QLabel* centredLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

std::string buildLine()
{
    // __DATE__ pads single-digit days with a blank ("Aug  9 2024").
    std::string date = QV::replaceAll(__DATE__, "  ", " ");
    std::string line = "Build Date: " + date;
    // With no change-list text the line ends after the date.
    if (kP4ChangeList && *kP4ChangeList)
        line += std::string(", #") + kP4ChangeList;
    return line;
}

void showAbout(const CommandContext& context, QWidget* parent)
{
    // The feed fetches run on threads of their own; waiting for them happens off the GUI thread too. Cancel
    // shows the check as failed.
    startFetchLatest();
    // latestFetched(50) waits at most 50 ms per round, so a cancel is seen within about that long;
    // the lambda's result tells whether the feed ended.
    const bool fetched = context.waitFor([] {
        const TransferControl* control = TransferControl::current();
        while (!latestFetched(50)) {
            if (control && control->cancelled())
                return false;
        }
        return true;
    });
    // After a cancel both texts are empty, which the update line shows as the check having failed.
    const std::pair<std::string, std::string> feed = fetched ? std::make_pair(latestBuild(), latestBuildInfo())
                                                             : std::make_pair(std::string(), std::string());

    QDialog dialog(parent);
    dialog.setObjectName("aboutBox");
    auto* layout = new QVBoxLayout(&dialog);

    auto* notices = new QPlainTextEdit(&dialog);
    notices->setObjectName("noticeText");
    notices->setAccessibleName("Notices");
    notices->setReadOnly(true);
    notices->setPlainText(QString::fromStdString(CommandText::noticeText(InstallLayout::dataFolder())));
    layout->addWidget(notices, 1);

    QPixmap image = QPixmap::fromImage(bundledPng(":kivoSSO_R.png"));
    image.setDevicePixelRatio(2.0);
    auto* logo = centredLabel(QString(), &dialog);
    logo->setObjectName("aboutLogo");
    // IgnoreAspectRatio stretches the image to exactly 128 by 128 pixels whatever its shape.
    logo->setPixmap(image.scaled(128, 128, Qt::IgnoreAspectRatio));
    layout->addWidget(logo);

    auto* title = centredLabel(kTitle, &dialog);
    title->setObjectName("aboutTitle");
    QFont font = title->font();
    font.setWeight(QFont::Bold);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    title->setFont(font);
    layout->addWidget(title);

    layout->addWidget(centredLabel(QString::fromUtf8(kLegalNotice), &dialog));

    auto* build = centredLabel(QString::fromStdString(buildLine()), &dialog);
    build->setObjectName("buildLine");
    build->setTextFormat(Qt::RichText);
    build->setTextInteractionFlags(Qt::TextBrowserInteraction);
    build->setOpenExternalLinks(true);
    layout->addWidget(build);

    // The texts already fetched are passed in, so building the label does not wait again.
    layout->addWidget(createUpdateLabel(&dialog, feed.first, feed.second));

    auto* close = new QPushButton("Close", &dialog);
    close->setObjectName("closeButton");
    close->setFixedWidth(100);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);

    dialog.adjustSize();
    // The dialog and its child widgets live on this stack frame and go when exec() returns.
    dialog.exec();
}

} // namespace AboutBox
