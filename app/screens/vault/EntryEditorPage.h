#pragma once

#include "attachments/ui/PlaybackState.h"
#include "shell/EventBus.h"
#include "store/VaultItem.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kavira {

class AudioRow;
class FolderBadge;
class FormField;
class ItemBadge;
class PictureRow;
class StrengthBar;
class VoiceNotePlayer;

// The form both entry editors share: a 48 px header, then in a scrolling card the folder and title
// fields with type-to-filter lists, login, password (with its strength and the generator), link,
// three five-line notes, the voice note and the picture; "save" and "cancel" under the card. The
// attachments stay in memory until the entry is saved. NewItemEditor and ItemEditor add what
// differs: the edit page's icon row and how each page stores the entry.
class EntryEditorPage : public QWidget
{
    Q_OBJECT

public:
    // What the right pane does when the page is done.
    struct Callbacks
    {
        std::function<void()> cancelled;
        std::function<void()> saved;
    };

    ~EntryEditorPage() override;

    // The two drop-down fields: the window's width less this, and lists at most 300 high.
    static constexpr int kWidthLess = 830;
    static constexpr int kMinFieldWidth = 280;
    static constexpr int kListHeight = 300;
    static constexpr int kHeaderHeight = 48;

    QComboBox* folderField() const { return m_folder; }
    QComboBox* titleField() const { return m_title; }
    FormField* loginField() const { return m_login; }
    FormField* passwordField() const { return m_password; }
    FormField* linkField() const { return m_link; }
    QPlainTextEdit* otherField(int index) const { return m_others.at(index); }
    AudioRow* audioRow() const { return m_audioRow; }
    PictureRow* pictureRow() const { return m_pictureRow; }
    StrengthBar* strengthBar() const { return m_strengthBar; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The id of the folder chosen from the list; none until one is chosen, and again once the
    // folder field is typed in.
    std::optional<qint64> chosenFolderId() const { return m_chosenFolderId; }
    QString folderError() const;
    QString titleError() const;
    // The folder choices (ids, in list order) and the title suggestions.
    QList<qint64> folderChoices() const;
    QStringList titleSuggestions() const;
    const std::optional<QByteArray>& picture() const { return m_picture; }
    const std::optional<QByteArray>& voiceNote() const { return m_voiceNote; }
    bool hasVoiceNote() const { return m_hasVoiceNote; }
    // The user replaced or removed the attachment on this page (else the save leaves it alone).
    bool pictureTouched() const { return m_pictureTouched; }
    bool voiceNoteTouched() const { return m_voiceNoteTouched; }
    std::optional<QString> lengthText() const { return m_lengthText; }
    PlaybackState playback() const { return m_playback; }
    double strength() const { return m_strength; }
    // The page has read what it needs: the titles, and on the edit page the entry's attachments.
    bool isReady() const { return m_ready; }

    // What the controls do.
    void chooseFolder(qint64 folderId);
    void save();
    void cancel();
    void newPicture();
    void editPicture();
    void deletePicture();
    void newVoiceNote();
    void editVoiceNote();
    void deleteVoiceNote();
    void pressPlay();
    // Opens the password generator; the password it hands over replaces the field's.
    void openGenerator();

Q_SIGNALS:
    void ready();
    // The voice note was prepared for playback (after AudioSaved or opening).
    void voiceNotePrepared();

protected:
    enum class Kind
    {
        New,
        Edit
    };
    EntryEditorPage(Kind kind, Callbacks callbacks, QWidget* parent);

    // The edit page's icon row goes above the folder row.
    void insertAboveFolder(QWidget* row);
    // The fields as an entry (folder, the seven texts) over base.
    VaultItem formOnto(VaultItem base) const;
    // After the two checks passed.
    virtual void store() = 0;
    // The entry's fields into the form (edit page).
    void fillFrom(const VaultItem& item);
    QCoro::Task<void> loadAttachments(QString guid, bool picture, bool voiceNote);
    // One of the reads is done.
    void markRead();

    Callbacks m_callbacks;

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void rebuildFolderChoices();
    void showChosenFolder();
    void setPictureBytes(std::optional<QByteArray> bytes);
    void refreshStrength();
    void setError(QLabel* label, const QString& text);
    QCoro::Task<void> prepareVoiceNote();
    QCoro::Task<void> loadTitles();
    void newPlayer();
    void onPlayerState(int state);
    void onPictureSaved();
    void onAudioSaved();
    void fitFieldWidths();

    Kind m_kind;
    bool m_focusedOnce = false;
    std::optional<qint64> m_chosenFolderId;
    std::optional<QByteArray> m_picture;
    std::optional<QByteArray> m_voiceNote;
    bool m_hasVoiceNote = false;
    std::optional<QString> m_lengthText;
    PlaybackState m_playback = PlaybackState::Stop;
    double m_strength = 0.0;
    bool m_ready = false;
    bool m_pictureTouched = false;
    bool m_voiceNoteTouched = false;
    // Reads still running: the titles, and the edit page's attachments (counted from the start: a
    // read may finish before the page's constructor does).
    int m_readsLeft = 1;
    bool m_filling = false;
    quint64 m_prepareTicket = 0;

    Subscription m_pictureSaved;
    Subscription m_audioSaved;
    VoiceNotePlayer* m_player = nullptr;

    QWidget* m_card = nullptr;
    QLabel* m_header = nullptr;
    FolderBadge* m_folderBadge = nullptr;
    QComboBox* m_folder = nullptr;
    QLabel* m_folderError = nullptr;
    QComboBox* m_title = nullptr;
    QLabel* m_titleError = nullptr;
    FormField* m_login = nullptr;
    FormField* m_password = nullptr;
    FormField* m_link = nullptr;
    StrengthBar* m_strengthBar = nullptr;
    QList<QPlainTextEdit*> m_others;
    AudioRow* m_audioRow = nullptr;
    PictureRow* m_pictureRow = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace kavira
