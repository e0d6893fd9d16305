/*
 * Qt Test cases for the main window's settings and history against a private local service. Tests
 * seed the account's settings and history files on disk, open the window in the order start-up
 * uses, and check four things: what the widgets show, what closing writes back, where a history
 * row's category button leads, and whether the automatic shutdown is offered and run. The
 * power-off command is replaced by a script that records what the data directory held when it ran.
 * cleanup deletes the window, the account's data directory and the command variable, so no test
 * sees another test's files.
 */
#include "account/AccountInfo.h"
#include "library/HistoryEntry.h"
#include "library/HistoryPage.h"
#include "settings/AutoShutdown.h"
#include "settings/SettingsStore.h"
#include "support/LocalService.h"
#include "support/ModalAnswerer.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "ui/TavixUploadClient.h"
#include "upload/FinishedUpload.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QListWidget>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

// Registers AppSettings with the meta-type system so the type can travel in a QVariant.
Q_DECLARE_METATYPE(AppSettings)

namespace {

// A completed entry for video `vid` in category `cataId`. Every other field is fixed, so two
// entries differ only where a test sets them apart.
HistoryEntry entryIn(const QString &cataId, const QString &vid)
{
    return {QStringLiteral("/videos/%1.mp4").arg(vid), QStringLiteral("教学视频"), QStringLiteral("2.00MB"), cataId,
            QStringLiteral("2026-12-11 08:00:00"), QStringLiteral("已完成"), vid};
}

// Every field is fixed, including the finish time, so each call gives the same upload and
// historyEntryFor gives the same expected entry.
FinishedUpload finishedUpload()
{
    FinishedUpload upload;
    upload.path = QStringLiteral("/videos/new.mp4");
    upload.cataName = QStringLiteral("宣传片");
    upload.cataId = QStringLiteral("20");
    upload.sizeText = QStringLiteral("3.00MB");
    upload.vid = QStringLiteral("newvid");
    upload.finishedAt = QDateTime(QDate(2026, 12, 12), QTime(9, 30));
    return upload;
}

// Stands in for the system's power-off: records which files the data directory held when it ran.
QString recordingPowerOff(const QTemporaryDir &dir)
{
    // The script appends one line to the file named by its second argument: "ran", followed by the
    // names that ls prints for its first argument.
    const QString path = writeFile(dir, QStringLiteral("poweroff.sh"), "#!/bin/sh\necho ran $(ls \"$1\") >> \"$2\"\n");
    // Owner read, write and execute; without the execute bit the script cannot run as a command.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList recordedRuns(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One string per run. A missing record file gives an empty list, meaning the command never
    // ran.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestHistorySettingsWindow : public QObject, private WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startUpLoadsAndClosingSaves();
    void historyRowOpensItsCategory_data();
    void historyRowOpensItsCategory();
    void emptiedListOffersTheShutdown_data();
    void emptiedListOffersTheShutdown();

private:
    QString dataDir() const;
    void openWindow();

};

void TestHistorySettingsWindow::initTestCase()
{
    // Fails the whole case if the service is down or the working directory cannot be entered,
    // because every data path below is relative to it.
    QVERIFY(startUp());
    account = windowAccount(QStringLiteral("history@tavix.local"), QStringLiteral("30002"),
                            QStringLiteral("history-test-key"));
    // Root id 0 hands out the whole tree. Category 11 is in it; category 99, used by the
    // missing-category row, is not.
    putWindowAccount(service, account, 0,
                     {categoryElement(10, 1, QStringLiteral("教学视频")), categoryElement(11, 10, QStringLiteral("第一章"))});
}

void TestHistorySettingsWindow::cleanup()
{
    closeWindow();
    // The data directory is shared by every test of the same account, so files saved by one test
    // must not reach the next.
    QDir(dataDir()).removeRecursively();
    qunsetenv("TAVIX_POWEROFF_COMMAND");
}

QString TestHistorySettingsWindow::dataDir() const
{
    // Mirrors where the window keeps the account's files: users/, then the hex MD5 of the email,
    // under the working directory. The trailing slash lets file names be appended directly.
    const QByteArray digest = QCryptographicHash::hash(account.usrName.toUtf8(), QCryptographicHash::Md5).toHex();
    return QDir::currentPath() + QStringLiteral("/users/") + QString::fromLatin1(digest) + QLatin1Char('/');
}

// As start-up does it, once the category tree is there.
void TestHistorySettingsWindow::openWindow()
{
    // Show first, then settings, then history. The wait on a non-empty manager tree means the
    // category load is done, so history rows can look up their categories.
    window = new TavixUploadClient(&account);
    window->show();
    window->loadSettings();
    window->loadHistory();
    QTRY_VERIFY(child<QTreeView>("managerTreeView")->model()
                && child<QTreeView>("managerTreeView")->model()->rowCount() > 0);
}

void TestHistorySettingsWindow::startUpLoadsAndClosingSaves()
{
    QVERIFY(QDir().mkpath(dataDir()));
    // The same values are expected back from the widgets: 3 parallel tasks, the luping box on,
    // auto-start off, and auto-shutdown off. The reload after closing shows the last field turned
    // on.
    QVERIFY(SettingsStore::save(dataDir() + QStringLiteral("settingsInfo.json"), AppSettings{3, true, false, false}));
    // Stored newest first. Closing must keep this order and put the new upload in front of it.
    const QList<HistoryEntry> saved{entryIn(QStringLiteral("11"), QStringLiteral("b")),
                                    entryIn(QStringLiteral("10"), QStringLiteral("a"))};
    QVERIFY(HistoryStore::save(dataDir() + QStringLiteral("historyInfo.json"), saved));
    openWindow();

    QCOMPARE(child<QComboBox>("ParallelTaskNumCB")->currentText(), QStringLiteral("3"));
    QVERIFY(child<QCheckBox>("lupingCB")->isChecked());
    QVERIFY(!child<QCheckBox>("autoStartUploadCB")->isChecked());
    QCOMPARE(child<QPushButton>("settingTipTextBtn")->text(), QStringLiteral("已开启“视频课件优化处理”功能，"));
    QTRY_COMPARE(child<QListWidget>("historyListWidget")->count(), 2);
    QCOMPARE(child<QLabel>("fileNumLblH")->text(), fileCountText(2, 500));
    QCOMPARE(child<QLabel>("fileNumLblM")->text(), fileCountText(0, 100));

    // Changing a setting and adding an upload while the window is open shows that closing writes
    // both the setting and the longer history.
    child<QCheckBox>("autoShutDownCB")->click();
    window->findChild<HistoryPage *>()->addFinishedUpload(finishedUpload());
    QVERIFY(window->close());
    QCOMPARE(SettingsStore::load(dataDir() + QStringLiteral("settingsInfo.json")), (AppSettings{3, true, false, true}));
    QList<HistoryEntry> expected = saved;
    // The expected list is the saved one with the new upload's entry at index 0.
    expected.prepend(historyEntryFor(finishedUpload()));
    QCOMPARE(HistoryStore::load(dataDir() + QStringLiteral("historyInfo.json")), expected);
}

void TestHistorySettingsWindow::historyRowOpensItsCategory_data()
{
    QTest::addColumn<QString>("cataId");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("messages");
    // Category 11 exists, so the row switches to page 1, the manager page, and selects that
    // category. Category 99 does not, so a message box is answered and the history page, index 3,
    // stays current.
    QTest::newRow("existing category") << QStringLiteral("11") << 1 << QStringList();
    QTest::newRow("category gone") << QStringLiteral("99") << 3 << QStringList{QStringLiteral("该目录不存在")};
}

void TestHistorySettingsWindow::historyRowOpensItsCategory()
{
    QFETCH(QString, cataId);
    QFETCH(int, page);
    QFETCH(QStringList, messages);
    QVERIFY(QDir().mkpath(dataDir()));
    QVERIFY(HistoryStore::save(dataDir() + QStringLiteral("historyInfo.json"),
                               {entryIn(QStringLiteral("10"), QStringLiteral("a")), entryIn(cataId, QStringLiteral("b"))}));
    openWindow();
    auto *history = child<QListWidget>("historyListWidget");
    QTRY_COMPARE(history->count(), 2);
    // Starting on the history page makes it visible when a missing category leaves the page
    // unchanged.
    child<QListWidget>("leftListWidget")->setCurrentRow(3);

    // Created before the click: the box opens modally inside the click, and the answerer's timer
    // answers it from the box's own event loop.
    ModalAnswerer answerer;
    // Row 1 holds entry b, whose category comes from the data row.
    history->itemWidget(history->item(1))->findChild<QPushButton *>(QStringLiteral("cataBtn"))->click();
    QTRY_COMPARE(history->currentRow(), 1);
    QCOMPARE(answerer.messages, messages);
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), page);
    const QModelIndex current = child<QTreeView>("managerTreeView")->currentIndex();
    // The tree's current index holds the row's category exactly when the page switched to the
    // manager.
    QCOMPARE(current.data(CataIdRole).toString() == cataId, page == 1);
}

void TestHistorySettingsWindow::emptiedListOffersTheShutdown_data()
{
    QTest::addColumn<bool>("autoShutDown");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QStringList>("runs");
    // The recorded listing names both saved files, which shows they were written before the
    // command started. Cancelling the countdown, or having the setting off, must start nothing.
    QTest::newRow("shut down now") << true << QStringLiteral("addBtn") << 1
                                   << QStringList{QStringLiteral("ran historyInfo.json settingsInfo.json")};
    QTest::newRow("cancelled") << true << QStringLiteral("cancelBtn") << 1 << QStringList();
    QTest::newRow("setting off") << false << QStringLiteral("addBtn") << 0 << QStringList();
}

void TestHistorySettingsWindow::emptiedListOffersTheShutdown()
{
    QFETCH(bool, autoShutDown);
    QFETCH(QString, answer);
    QFETCH(int, dialogs);
    QFETCH(QStringList, runs);
    const QString record = workingDir.filePath(QStringLiteral("poweroff-record.txt"));
    QFile::remove(record);
    // The window runs this command instead of the real power-off. The script receives the data
    // directory to list and the record file to append to.
    qputenv("TAVIX_POWEROFF_COMMAND",
            QStringLiteral("%1 %2 %3").arg(recordingPowerOff(workingDir), dataDir(), record).toUtf8());
    openWindow();
    if (autoShutDown)
        child<QCheckBox>("autoShutDownCB")->click();
    // The history now holds exactly one entry, which the saved file is later expected to contain.
    window->findChild<HistoryPage *>()->addFinishedUpload(finishedUpload());

    QString countdown;
    // Any modal that is not a MessageInfo box is treated as the countdown: its object name is
    // recorded, and the button named by the data row is pressed.
    ModalAnswerer answerer(QStringLiteral("addBtn"), [&](QWidget *dialog) {
        countdown = dialog->objectName();
        dialog->findChild<QPushButton *>(answer)->click();
    });
    // Called directly, the way the window calls it once the upload list empties. With the setting
    // off, no dialog may appear.
    window->findChild<AutoShutdown *>()->offerShutdown();
    QCOMPARE(answerer.otherDialogs, dialogs);
    QCOMPARE(countdown, dialogs ? QStringLiteral("shutDownDialog") : QString());
    if (runs.isEmpty()) {
        // The files are written right before the command starts; without them it never started.
        QVERIFY(QDir(dataDir()).isEmpty());
        QVERIFY(!QFile::exists(record));
        return;
    }
    QTRY_COMPARE(recordedRuns(record), runs);
    // The saved history holds only the added upload, and the saved setting has auto-shutdown on,
    // both written just before the command ran.
    QCOMPARE(HistoryStore::load(dataDir() + QStringLiteral("historyInfo.json")).size(), 1);
    QVERIFY(SettingsStore::load(dataDir() + QStringLiteral("settingsInfo.json")).autoShutDown);
}

QTEST_MAIN(TestHistorySettingsWindow)
#include "tst_historysettingswindow.moc"
