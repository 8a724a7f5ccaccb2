// A voice note played through the detail pane: a real AAC-LC M4A made by GStreamer, stored
// encrypted with its entry, exported to the temporary recording file and played by Qt Multimedia
// into a PulseAudio null sink that the test starts itself.
#include "UiTestMain.h"
#include "VaultSession.h"
#include "attachments/TemporaryFolder.h"
#include "screens/vault/AudioRow.h"
#include "screens/vault/DetailPane.h"
#include "store/ItemRepository.h"
#include "support/NullSinkAudio.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace kavira;

class TestVoiceNote : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsToTheEndAndStops();
    void entryWithoutVoiceNoteRemovesTheTemporaryFile();

private:
    test::NullSinkAudio m_audio;
    QByteArray m_note;
};

void TestVoiceNote::initTestCase()
{
    if (!m_audio.start()) {
        QSKIP(qPrintable(QStringLiteral("no audio stack here: ") + m_audio.error()));
    }
    m_note = m_audio.makeVoiceNote(39); // 3.9 s
    if (m_note.isEmpty()) {
        QSKIP(qPrintable(m_audio.error()));
    }
}

void TestVoiceNote::playsToTheEndAndStops()
{
    test::VaultSession vault;
    VaultItem item;
    item.folderId = 0;
    item.name = QStringLiteral("Voice");
    const qint64 id = test::await(ItemRepository::createItem(item, std::nullopt, m_note));
    VaultViewState::instance().setSelectedItemId(id);
    QWidget window;
    auto pane = QPointer<DetailPane>(new DetailPane(&window));
    window.show();
    QVERIFY(test::processEventsUntil([&] { return pane->showsEntry(); }));
    QCOMPARE(pane->hasVoiceNote(), std::optional<bool>(true));
    // The temporary recording file holds the plain M4A.
    QFile exported(TemporaryFolder::recordingPath());
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), m_note);

    QVERIFY(test::processEventsUntil([&] { return pane->lengthText().has_value(); }, 15000));
    QCOMPARE(*pane->lengthText(), QStringLiteral("3s"));
    auto* play = pane->findChild<AudioRow*>()->playButton();
    QVERIFY(play->isVisibleTo(pane));
    QCOMPARE(play->text(), QStringLiteral(" Play (3s)"));

    play->click();
    QVERIFY(test::processEventsUntil([&] { return pane->playback() == PlaybackState::Playing; }, 15000));
    QCOMPARE(play->text(), QStringLiteral(" Stop (3s)"));
    // The sound reaches the sound server.
    QVERIFY(test::processEventsUntil([&] { return !m_audio.playingStreams().isEmpty(); }, 3000));
    // Played to the end, the button offers Play again.
    QVERIFY(test::processEventsUntil([&] { return pane->playback() == PlaybackState::Stop; }, 30000));
    QCOMPARE(play->text(), QStringLiteral(" Play (3s)"));

    // Again, stopped by the user this time.
    play->click();
    QVERIFY(test::processEventsUntil([&] { return pane->playback() == PlaybackState::Playing; }, 15000));
    play->click();
    QVERIFY(test::processEventsUntil([&] { return pane->playback() == PlaybackState::Stop; }, 15000));

    // The pane goes while playing: its player goes with it.
    play->click();
    QVERIFY(test::processEventsUntil([&] { return pane->playback() == PlaybackState::Playing; }, 15000));
    delete pane.data();
    test::drainEvents();
    QVERIFY(pane.isNull());
}

void TestVoiceNote::entryWithoutVoiceNoteRemovesTheTemporaryFile()
{
    test::VaultSession vault;
    QFile stale(TemporaryFolder::recordingPath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("an earlier entry's voice note");
    stale.close();
    VaultItem item;
    item.folderId = 0;
    item.name = QStringLiteral("Silent");
    const qint64 id = test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
    VaultViewState::instance().setSelectedItemId(id);
    QWidget window;
    auto* pane = new DetailPane(&window);
    QVERIFY(test::processEventsUntil([&] { return pane->showsEntry(); }));
    QCOMPARE(pane->hasVoiceNote(), std::optional<bool>(false));
    QVERIFY(!QFile::exists(TemporaryFolder::recordingPath()));
    QVERIFY(!pane->findChild<AudioRow*>()->isVisibleTo(pane));
}

KAVIRA_UI_TEST_MAIN(TestVoiceNote)
#include "TestVoiceNote.moc"
