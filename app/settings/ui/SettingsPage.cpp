#include "settings/ui/SettingsPage.h"

#include "shell/Events.h"
#include "shell/TextTable.h"
#include "shell/ui/EmptyPane.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavira {

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("settingsBar"));
    m_bar->setFixedHeight(42);
    m_bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 0, 8, 0);
    m_back = new QToolButton(m_bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setFixedSize(34, 34);
    m_back->setIconSize(QSize(22, 22));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(translate(QStringLiteral("close")));
    m_back->setAccessibleName(translate(QStringLiteral("close")));
    connect(m_back, &QToolButton::clicked, this, &SettingsPage::closePage);
    row->addWidget(m_back);
    auto* title = new QLabel(translate(QStringLiteral("setting")), m_bar);
    title->setObjectName(QStringLiteral("settingsTitle"));
    row->addWidget(title);
    row->addStretch(1);
    column->addWidget(m_bar);
    column->addWidget(new EmptyPane(this), 1);

    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &SettingsPage::applyTheme);
    m_locked = EventBus::instance().subscribe<Locked>(this, [this](const Locked&) { closePage(); });
    m_loggedOut = EventBus::instance().subscribe<LoggedOut>(this, [this](const LoggedOut&) { closePage(); });
}

void SettingsPage::closePage()
{
    m_locked.cancel();
    m_loggedOut.cancel();
    if (PageStack* stack = PageStack::of(this)) {
        stack->removePage(this);
    }
}

void SettingsPage::applyTheme()
{
    const ThemeColors& colors = Theme::instance().colors();
    m_bar->setStyleSheet(
        QStringLiteral("QWidget#settingsBar { background: %1; }"
                       "QLabel#settingsTitle { color: %2; font-size: 16px; font-weight: 600; }"
                       "QToolButton#backButton { background: transparent; }"
                       "QToolButton#backButton:hover { background: rgba(255, 255, 255, 40); }"
                       "QToolButton#backButton:focus { border: 2px solid %2; }")
            .arg(colors.topBar.name(), colors.onTopBar.name()));
    m_back->setIcon(Glyphs::icon(Glyph::ArrowBack, colors.onTopBar, 22));
}

} // namespace kavira
