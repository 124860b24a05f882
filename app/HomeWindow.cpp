#include "app/HomeWindow.h"
#include "app/LaunchOptions.h"

#include "app/BackgroundWork.h"
#include "app/ConsoleMarkup.h"
#include "app/ProcessMemory.h"
#include "app/QtConsole.h"
#include "app/Resources.h"
#include "app/SessionNotifier.h"
#include "app/ToastMessage.h"
#include "app/UpdateCheck.h"
#include "DurUDOr/ExternalLinks.h"
#include "sso/LoginDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QSpacerItem* expandingSpacer()
{
    return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace

HomeWindow::HomeWindow() : QWidget(nullptr), mSession(std::make_unique<SessionModel>())
{
    setObjectName("HomeWindow");
    DurUDOr::SetLinkRefusedReporter([this](const std::string& text) {
        ToastMessage::show(this, text);
        appendToConsole(consoleText(text) + "\n");
    });
    connect(mSession.get(), &SessionModel::userMessage, this, [this](const std::string& text) { showMessage(text); });
    connect(mSession.get(), &SessionModel::tokenFileChanged, this, [this] { onTokenChanged(); });
    connect(mSession.get(), &SessionModel::signInFinished, this,
            [this](const std::string& domain, SessionModel::SignInOutcome outcome, const std::string&) {
                // Only the domain the window shows refreshes with the new token.
                if (outcome == SessionModel::SignInOutcome::SignedIn && domain == mSession->domain())
                    UpdateSignInStatus();
            });
    mNotifier = new SessionNotifier(
        mSession.get(), [] { return inBackground(); },
        [this](const std::string& domain, bool signIn) {
            LaunchOptions options;
            options.domain = domain;
            options.signIn = signIn;
            applyLaunchOptions(options);
        },
        this);
    mNotifier->setObjectName("sessionNotifier");
    mRecheckTimer = new QTimer(this);
    mRecheckTimer->setInterval(5 * 60 * 1000);
    connect(mRecheckTimer, &QTimer::timeout, this, [this] { recheckSession(); });
    mRecheckTimer->start();
    loadPrefs();
    mSession->openTokenStorage();
    applyStyle();
    setupUI();
    afterFirstPaint([this] {
        QPointer<HomeWindow> self(this);
        startFetchLatest([self] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self)
                        self->startupWorkEnded();
                },
                Qt::QueuedConnection);
        });
    });
}

void HomeWindow::startupWorkEnded()
{
    if (--mStartupWork == 0)
        ProcessMemory::releaseFreed();
}

HomeWindow::~HomeWindow()
{
    savePrefs();
    // Work in flight is stopped, not waited for: a cancelled transfer ends within moments.
    BackgroundWork::cancelAll(500);
    // Nothing may reach this window through the process-wide hook once it is gone.
    DurUDOr::SetLinkRefusedReporter(nullptr);
}

void HomeWindow::closeEvent(QCloseEvent* event)
{
    // The preferences are saved before anything else, then everything in flight is told to stop.
    savePrefs();
    BackgroundWork::cancelAll(0);
    QWidget::closeEvent(event);
}

bool HomeWindow::event(QEvent* event)
{
    // Released from the event loop, so the painted window reaches the screen first.
    if (event->type() == QEvent::Paint && !mFirstPaintReleased)
        QTimer::singleShot(0, this, [this] { releaseAfterFirstPaint(); });
    // Moved to a screen of another pixel ratio.
    if (event->type() == QEvent::ScreenChangeInternal && mLogoLabel)
        showLogo();
    return QWidget::event(event);
}

void HomeWindow::afterFirstPaint(std::function<void()> work)
{
    if (mFirstPaintReleased) {
        work();
        return;
    }
    mAfterFirstPaint.push_back(std::move(work));
    if (mAfterFirstPaint.size() > 1)
        return;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            releaseAfterFirstPaint();
    });
    QTimer::singleShot(1000, this, [this] { releaseAfterFirstPaint(); });
}

void HomeWindow::releaseAfterFirstPaint()
{
    mFirstPaintReleased = true;
    const std::vector<std::function<void()>> work = std::move(mAfterFirstPaint);
    mAfterFirstPaint.clear();
    for (const auto& run : work)
        run();
}

void HomeWindow::applyStyle()
{
    QString styleSheet;
    QFile qss(":Ubuntu.qss");
    if (qss.open(QIODevice::ReadOnly))
        styleSheet = QString::fromUtf8(qss.readAll());
    qApp->setStyleSheet(styleSheet);

    const QString family = bundledFontFamily(":Delius-Regular.ttf");
    // A font that cannot be registered leaves the platform default in place.
    if (!family.isEmpty())
        QApplication::setFont(QFont(family));
}

void HomeWindow::showLogo()
{
    // Stored at twice its size on screen. On a screen of lower ratio it is scaled down once here, as painting
    // would scale it anyway: the full-size picture would take four times the memory for the same pixels.
    constexpr qreal kStoredRatio = 2.0;
    const qreal ratio = std::clamp(devicePixelRatioF(), 1.0, kStoredRatio);
    if (!mLogoLabel->pixmap().isNull() && mLogoLabel->pixmap().devicePixelRatio() == ratio)
        return;
    QImage logo = bundledPng(":kivologo.png");
    if (logo.isNull())
        return;
    if (ratio < kStoredRatio)
        logo = logo.scaled(std::ceil(logo.width() * ratio / kStoredRatio),
                           std::ceil(logo.height() * ratio / kStoredRatio), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    logo.setDevicePixelRatio(ratio);
    mLogoLabel->setPixmap(QPixmap::fromImage(std::move(logo)));
}

void HomeWindow::setupUI()
{
    setWindowTitle(QString());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    resize(400, 480);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(2, 2, 2, 2);

    auto* topRow = new QHBoxLayout();
    topRow->setContentsMargins(2, 2, 2, 2);
    auto* domainLabel = new QLabel("Domain:", this);
    domainLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    topRow->addWidget(domainLabel);

    mDomainSelector = new QComboBox(this);
    mDomainSelector->setObjectName("domainSelector");
    mDomainSelector->setFixedWidth(200);
    mDomainSelector->setEditable(false);
    for (const std::string& domain : mSession->domainList())
        mDomainSelector->addItem(QString::fromStdString(domain));
    // A stored domain missing from the list leaves the first item shown while the session keeps it current.
    const int current = mDomainSelector->findText(QString::fromStdString(mSession->domain()), Qt::MatchExactly);
    if (current >= 0)
        mDomainSelector->setCurrentIndex(current);
    topRow->addWidget(mDomainSelector);

    mSignInButton = new QPushButton(this);
    mSignInButton->setObjectName("signInButton");
    mSignInButton->setFixedWidth(100);
    topRow->addWidget(mSignInButton);

    mDeleteTokenButton = new QPushButton(this);
    mDeleteTokenButton->setObjectName("deleteTokenButton");
    mDeleteTokenButton->setToolTip("Delete the stored token");
    // Images, not pixmaps loaded by name: those stay in the pixmap cache for good, beside the copy that
    // setDevicePixelRatio detaches. Both pictures are stored at twice their size on screen, so nothing is
    // scaled at start.
    QImage trash = bundledPng(":trash.png");
    trash.setDevicePixelRatio(2.0);
    mDeleteTokenButton->setIcon(QIcon(QPixmap::fromImage(std::move(trash))));
    mDeleteTokenButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    topRow->addWidget(mDeleteTokenButton);

    topRow->addItem(expandingSpacer());

    mMoreButton = new QPushButton("...", this);
    mMoreButton->setObjectName("moreButton");
    mMoreButton->setFixedWidth(25);
    mMoreButton->setContextMenuPolicy(Qt::CustomContextMenu);
    topRow->addWidget(mMoreButton);
    mainLayout->addLayout(topRow);

    mStatusLabel = new QLabel(this);
    mStatusLabel->setObjectName("statusLabel");
    mStatusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    mStatusLabel->setTextFormat(Qt::PlainText); // it names the login the server sends
    mStatusLabel->show();
    mainLayout->addWidget(mStatusLabel);

    // Shown by a command while it waits for the platform (app/commands/CommandRunner.cpp).
    auto* busyLine = new QWidget(this);
    busyLine->setObjectName("busyLine");
    auto* busyRow = new QHBoxLayout(busyLine);
    busyRow->setContentsMargins(2, 0, 2, 0);
    auto* busyText = new QLabel(busyLine);
    busyText->setObjectName("busyText");
    busyRow->addWidget(busyText, 1);
    auto* busyCancel = new QPushButton("Cancel", busyLine);
    busyCancel->setObjectName("busyCancel");
    busyRow->addWidget(busyCancel);
    busyLine->hide();
    mainLayout->addWidget(busyLine);

    mConsole = new QtConsole(this);
    mConsole->setObjectName("console");
    mConsole->setReadOnly(true);
    mainLayout->addWidget(mConsole, 1);

    auto* closeRow = new QHBoxLayout();
    closeRow->addItem(expandingSpacer());
    mCloseButton = new QPushButton("Close", this);
    mCloseButton->setObjectName("closeButton");
    mCloseButton->setFixedWidth(100);
    closeRow->addWidget(mCloseButton);
    closeRow->addItem(expandingSpacer());
    mainLayout->addLayout(closeRow);

    auto* logoRow = new QHBoxLayout();
    logoRow->addItem(expandingSpacer());
    mLogoLabel = new QLabel(this);
    mLogoLabel->setObjectName("logoLabel");
    showLogo();
    logoRow->addWidget(mLogoLabel);
    logoRow->addItem(expandingSpacer());
    mainLayout->addLayout(logoRow);

    // What a screen reader says for the controls that show only a picture or "...".
    domainLabel->setBuddy(mDomainSelector);
    mDeleteTokenButton->setAccessibleName("Delete token");
    mMoreButton->setAccessibleName("More commands");
    mConsole->setAccessibleName("Console");

    connect(mDomainSelector, &QComboBox::currentIndexChanged, mDomainSelector,
            [this](int index) { onDomainChanged(index); });
    connect(mConsole, &QtConsole::linkActivated, mConsole,
            [this](const QString& href) { onConsoleLinkActivated(href.toStdString()); });
    connect(mSignInButton, &QPushButton::clicked, mSignInButton, [this] { onSignIn(); });
    connect(mDeleteTokenButton, &QPushButton::clicked, mDeleteTokenButton, [this] { onDeleteToken(); });
    connect(mCloseButton, &QPushButton::clicked, mCloseButton, [this] { close(); });
    connect(mMoreButton, &QPushButton::clicked, mMoreButton, [this] { showCommandMenu(); });

    UpdateSignInStatus();
}

void HomeWindow::appendToConsole(const std::string& text)
{
    if (!mConsole)
        return;
    for (const ConsoleSegment& segment : parseConsoleMarkup(text)) {
        if (segment.isLink)
            mConsole->appendLink(segment.text, segment.href);
        else
            mConsole->appendPlainText(segment.text);
    }
}

void HomeWindow::onDomainChanged(int index)
{
    const std::string domain = mDomainSelector->itemText(index).toStdString();
    if (domain == mSession->domain())
        return;
    // A sign-in under way stays with the domain it was started for: its dialog goes before the domain changes.
    closeLoginDialog();
    mSession->selectDomain(domain);
    UpdateSignInStatus();
}
