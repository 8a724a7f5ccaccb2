/*
 * Builds the start page and, when it is first shown, launches two background jobs: pruning the
 * logs and checking the version. The check runs as a coroutine that owns its own prompt and knows
 * the window only through a guarded pointer, so it does not depend on the page staying alive. The
 * start button leads to the sign-in route through the navigator.
 */
#include "main/FirstRunPage.h"

#include "server/UpdatePrompt.h"
#include "server/VersionCheck.h"
#include "server/ui/UpdateDialog.h"
#include "shell/AppLog.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Navigator.h"
#include "shell/ui/Pictures.h"
#include "shell/ui/Theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavira {

namespace {

// The version check outlives the page when start is pressed before the reply: its dialog goes over
// the window the page was shown in, and nowhere once that window is gone too.
class WindowPrompt : public UpdatePrompt
{
public:
    explicit WindowPrompt(QWidget* window) : m_window(window) {}

    void showUpdateDialog(const std::optional<QUrl>& upgradeUrl, bool mayDecline) override
    {
        if (m_window) {
            UpdateDialog::open(m_window, upgradeUrl, mayDecline);
        }
    }

private:
    QPointer<QWidget> m_window;
};

QCoro::Task<void> checkVersionOver(QWidget* window)
{
    // The prompt lives in the coroutine's frame, so the reference given to checkForUpdate stays
    // valid until the awaited check has ended.
    WindowPrompt prompt(window);
    auto check = VersionCheck::checkForUpdate(prompt);
    co_await std::move(check);
}

} // namespace

FirstRunPage::FirstRunPage(Navigator& navigator, QWidget* parent) : QWidget(parent), m_navigator(navigator)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(40);
    column->addStretch(1);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAccessibleName(QStringLiteral("Kavira"));
    logo->setPixmap(Pictures::load(QStringLiteral("resource/images/img-logo.png"), 200, devicePixelRatioF()));
    column->addWidget(logo, 0, Qt::AlignHCenter);

    m_startButton = new QPushButton(translate(QStringLiteral("start_using")), this);
    m_startButton->setObjectName(QStringLiteral("primaryButton"));
    m_startButton->setMinimumWidth(200);
    m_startButton->setCursor(Qt::PointingHandCursor);
    // The arrow takes the colour of the button's text, in both themes.
    const auto paintIcon = [this] {
        m_startButton->setIcon(Glyphs::icon(Glyph::ArrowForward, Theme::instance().colors().onPrimary, 20));
    };
    paintIcon();
    // With the page as context object the connection ends when the page is deleted; the lambda
    // uses its members and must not run after that.
    connect(&Theme::instance(), &Theme::changed, this, paintIcon);
    m_startButton->setIconSize(QSize(20, 20));
    // Focus takes 2 pixels off the padding on each side (10 to 8, 28 to 26), the room that a focus
    // border 2 pixels wider needs if the button is to keep its size.
    m_startButton->setStyleSheet(QStringLiteral("QPushButton { font-size: 16px; padding: 10px 28px; }"
                                                "QPushButton:focus { padding: 8px 26px; }"));
    connect(m_startButton, &QPushButton::clicked, this, &FirstRunPage::start);
    column->addWidget(m_startButton, 0, Qt::AlignHCenter);

    auto* slogan = new QLabel(this);
    slogan->setObjectName(QStringLiteral("slogan"));
    slogan->setAccessibleName(Pictures::kSloganText);
    slogan->setPixmap(
        Pictures::load(QStringLiteral("resource/images/img_kavira_slogan.png"), 200, devicePixelRatioF()));
    column->addWidget(slogan, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void FirstRunPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A page can be shown again, for example after its window was hidden; the flag keeps the two
    // jobs to one run per page.
    if (m_shown) {
        return;
    }
    m_shown = true;
    startGuarded(QStringLiteral("Log"), AppLog::instance().pruneLogs());
    // The window is looked up here and not in the constructor: HomeShell makes the page without a
    // parent, and window() would then give the page itself.
    startGuarded(QStringLiteral("Version"), checkVersionOver(window()));
}

// If no factory is registered under this name, replaceWithRoute returns false and the start page
// stays.
void FirstRunPage::start()
{
    m_navigator.replaceWithRoute(QStringLiteral("sign_in"));
}

} // namespace kavira
