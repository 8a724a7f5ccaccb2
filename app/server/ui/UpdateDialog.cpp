/*
 * Builds the update card from top to bottom: title row, message, then the buttons pushed to the
 * right. The dialog keeps the address and, on confirm, hands it to an opener shared by the whole
 * process. The opener is looked up at the moment of the click, so replacing it also affects
 * dialogs that are already open.
 */
#include "server/ui/UpdateDialog.h"

#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavira {

namespace {
void openInBrowser(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

// Returns a reference to the stored function, so setUrlOpener() can assign through it.
std::function<void(const QUrl&)>& urlOpener()
{
    static std::function<void(const QUrl&)> opener = openInBrowser;
    return opener;
}
} // namespace

UpdateDialog::UpdateDialog(QWidget* host, std::optional<QUrl> upgradeUrl, bool mayDecline)
    : OverlayDialog(host, mayDecline), m_upgradeUrl(std::move(upgradeUrl))
{
    card()->setFixedWidth(440);

    QLabel* title = nullptr;
    addTitleRow(Glyphs::pixmap(Glyph::SystemUpdate, QColor(0xFFF29900), 28),
                translate(QStringLiteral("update_app")), &title);
    fitWrappedLabel(title);

    auto* message = new QLabel(translate(QStringLiteral("update_app_message")), card());
    message->setWordWrap(true);
    fitWrappedLabel(message);
    cardLayout()->addWidget(message);
    cardLayout()->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // When the update cannot be declined no button is made, and cancelButton() returns null.
    if (mayDecline) {
        m_cancelButton = new QPushButton(translate(QStringLiteral("cancel")), card());
        connect(m_cancelButton, &QPushButton::clicked, this, &OverlayDialog::reject);
        buttons->addWidget(m_cancelButton);
    }
    m_updateButton = new QPushButton(translate(QStringLiteral("update_button")), card());
    m_updateButton->setObjectName(QStringLiteral("primaryButton"));
    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        if (m_upgradeUrl && m_upgradeUrl->isValid()) {
            urlOpener()(*m_upgradeUrl);
        }
    });
    buttons->addWidget(m_updateButton);
    setMainButton(m_updateButton);
    cardLayout()->addLayout(buttons);
}

UpdateDialog* UpdateDialog::open(QWidget* host, const std::optional<QUrl>& upgradeUrl, bool mayDecline)
{
    auto* dialog = new UpdateDialog(host, upgradeUrl, mayDecline);
    // The qualified name is needed because the static open() of this class hides the inherited
    // one.
    dialog->OverlayDialog::open();
    return dialog;
}

void UpdateDialog::setUrlOpener(std::function<void(const QUrl&)> opener)
{
    // An empty function is replaced by the default, so the stored opener is never empty and the
    // click handler can call it without a test.
    urlOpener() = opener ? std::move(opener) : openInBrowser;
}

} // namespace kavira
