#pragma once

#include "screens/vault/AttachmentRowForm.h"
#include "shell/EventBus.h"
#include "store/Folder.h"
#include "store/VaultItem.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QPushButton;

namespace kavira {

class AudioRow;
class GlyphButton;
class PictureRow;
class StrengthBar;
class VoiceNotePlayer;

// The right pane's "item_detail" page: the entry of selectedItemId, read-only. A header with
// where it lives, a scrolling card with its fields (copy buttons, the password hidden behind a
// toggle with its strength, the link's open button, the free texts, the voice note and the
// picture), and edit or restore, and delete under it. The empty picture while the entry or its
// folder is unknown. It loads again when selectedItemId changes and when a synchronisation wrote
// the shown entry; the newest selection wins over slower loads started before it.
class DetailPane : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kCantOpen = QStringLiteral("Can't open url.");
    // Hands an address to the system (QDesktopServices); false when it could not.
    using LinkOpener = std::function<bool(const QUrl&)>;
    // Tests put a recorder here; an empty function restores the system's opener.
    static void setLinkOpener(LinkOpener opener);

    explicit DetailPane(QWidget* parent = nullptr);
    ~DetailPane() override;

    const std::optional<VaultItem>& shownItem() const { return m_item; }
    const std::optional<Folder>& shownFolder() const { return m_folder; }
    // Whether the card is shown (an entry and its folder are known), not the empty picture.
    bool showsEntry() const;
    bool passwordVisible() const { return m_passwordVisible; }
    // What the password row shows: "*" per character while hidden.
    QString passwordDisplay() const;
    double strength() const { return m_strength; }
    PlaybackState playback() const { return m_playback; }
    std::optional<QString> lengthText() const { return m_lengthText; }
    std::optional<bool> hasVoiceNote() const { return m_hasVoiceNote; }

    void togglePassword();
    void copyTitle();
    void copyLogin();
    void copyPassword();
    void copyLink();
    void openLink();
    void pressPlay();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // A load finished and what it read is on screen (tests wait for it).
    void loaded();

private:
    void loadIfChanged();
    void startLoad(qint64 id);
    static QCoro::Task<void> load(QPointer<DetailPane> self, qint64 id, quint64 ticket);
    void newPlayer();
    void showItem();
    void refreshPassword();
    QWidget* buildHeader();
    QWidget* buildCard();
    QWidget* buildButtons();
    void copyField(const QString& labelKey, const QString& value, bool secret);
    void onPlayerState(int state);
    void bindKeys();
    void elideTitle();

    std::optional<VaultItem> m_item;
    std::optional<Folder> m_folder;
    std::optional<QByteArray> m_picture;
    std::optional<bool> m_hasVoiceNote;
    std::optional<QString> m_lengthText;
    PlaybackState m_playback = PlaybackState::Stop;
    double m_strength = 0.0;

    std::optional<qint64> m_loadedId;
    quint64 m_loadTicket = 0;
    bool m_passwordVisible = false;
    QString m_recordingPath;
    Subscription m_syncSubscription;
    VoiceNotePlayer* m_player = nullptr;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_buttons = nullptr;
    QLabel* m_headerTitle = nullptr;
    QLabel* m_passwordValue = nullptr;
    GlyphButton* m_passwordToggle = nullptr;
    StrengthBar* m_strengthBar = nullptr;
    AudioRow* m_audioRow = nullptr;
    PictureRow* m_pictureRow = nullptr;
};

} // namespace kavira
