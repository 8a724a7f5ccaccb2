#include "server/ui/UpdateDialog.h"

#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavira {

namespace {
std::function<void(const QUrl&)>& urlOpener()
{
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}
} // namespace

UpdateDialog::UpdateDialog(std::optional<QUrl> upgradeUrl, bool mayDecline, QWidget* parent)
    : QDialog(parent), m_upgradeUrl(std::move(upgradeUrl)), m_mayDecline(mayDecline)
{
    setWindowTitle(translate(QStringLiteral("update_app")));
    setModal(true);
    if (!mayDecline) {
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    }
    setMinimumWidth(420);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Glyphs::pixmap(Glyph::SystemUpdate, QColor(0xFFF29900), 28));
    titleRow->addWidget(symbol);
    auto* title = new QLabel(translate(QStringLiteral("update_app")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* message = new QLabel(translate(QStringLiteral("update_app_message")), this);
    message->setWordWrap(true);
    column->addWidget(message);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (mayDecline) {
        m_cancelButton = new QPushButton(translate(QStringLiteral("cancel")), this);
        connect(m_cancelButton, &QPushButton::clicked, this, &UpdateDialog::reject);
        buttons->addWidget(m_cancelButton);
    }
    m_updateButton = new QPushButton(translate(QStringLiteral("update_button")), this);
    m_updateButton->setObjectName(QStringLiteral("primaryButton"));
    m_updateButton->setDefault(true);
    connect(m_updateButton, &QPushButton::clicked, this, [this] {
        if (m_upgradeUrl && m_upgradeUrl->isValid()) {
            urlOpener()(*m_upgradeUrl);
        }
    });
    buttons->addWidget(m_updateButton);
    column->addLayout(buttons);
}

UpdateDialog* UpdateDialog::open(QWidget* parent, const std::optional<QUrl>& upgradeUrl, bool mayDecline)
{
    auto* dialog = new UpdateDialog(upgradeUrl, mayDecline, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void UpdateDialog::setUrlOpener(std::function<void(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

void UpdateDialog::reject()
{
    if (m_mayDecline) {
        QDialog::reject();
    }
}

} // namespace kavira
