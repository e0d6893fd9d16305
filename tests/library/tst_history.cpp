/*
 * Tests the upload history: HistoryStore writing and reading the file, historyEntryFor turning a
 * finished upload into an entry, HistoryWidget showing one entry as a row, and HistoryPage keeping
 * the list, counter, frame and clear button in step with its entries. Before each test, init makes
 * a fresh temporary directory and a window holding a list inside a frame, a counter label and a
 * clear button, and hands them with the file path to a new HistoryPage. After each test, cleanup
 * deletes that window with everything in it. Entries run newest first; a completion trims them to
 * 500, while a longer file still loads whole.
 */
#include "library/HistoryEntry.h"
#include "library/HistoryPage.h"
#include "library/HistoryWidget.h"
#include "support/ModalAnswerer.h"
#include "support/TestFiles.h"
#include "upload/FinishedUpload.h"

#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds entry n with fields that vary with n. The cataid is 10 or 11 by parity, the minute is n
// modulo 60 written with two digits, and every third entry has the instant status. So entry 3 has
// cataid 11, status 已秒传 and vid3.
HistoryEntry entryNumber(int n)
{
    return {QStringLiteral("/videos/第%1课.mp4").arg(n), QStringLiteral("教学视频"), QStringLiteral("%1.00MB").arg(n),
            QString::number(10 + n % 2), QStringLiteral("2026-12-12 10:%1:00").arg(n % 60, 2, 10, QLatin1Char('0')),
            n % 3 == 0 ? QStringLiteral("已秒传") : QStringLiteral("已完成"), QStringLiteral("vid%1").arg(n)};
}

// Counts down from count to 1, so the list is newest first, as the store keeps it. For 3 this
// gives vid3, vid2, vid1; for 0 it gives an empty list.
QList<HistoryEntry> entriesNumbered(int count)
{
    QList<HistoryEntry> entries;
    for (int n = count; n > 0; --n)
        entries.append(entryNumber(n));
    return entries;
}

// Only the path and the vid carry n, so each n makes a distinct row. The other fields are what
// finishedUploadBecomesAnEntry expects to see again in the entry.
FinishedUpload uploadNumber(int n, bool instant = false)
{
    FinishedUpload upload;
    upload.path = QStringLiteral("/videos/upload%1.mp4").arg(n);
    upload.cataName = QStringLiteral("宣传片");
    upload.cataId = QStringLiteral("20");
    upload.sizeText = QStringLiteral("1.50MB");
    upload.vid = QStringLiteral("new%1").arg(n);
    upload.instant = instant;
    upload.finishedAt = QDateTime(QDate(2026, 12, 12), QTime(21, 5, 9));
    return upload;
}

// Counter text the page is expected to show for count entries, against its limit of 500.
QString countText(int count)
{
    return QStringLiteral("(文件数量:<font color = #26a0f5>%1</font>/500个)").arg(count);
}

// The row must already have its widget, so callers wait for the list count before reading.
QString rowText(const QListWidget &list, int row, const char *label)
{
    const QWidget *widget = list.itemWidget(list.item(row));
    return widget->findChild<QLabel *>(QLatin1String(label))->text();
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storeRoundTripKeepsOrderAndFormat();
    void damagedFilesGiveAnEmptyHistory_data();
    void damagedFilesGiveAnEmptyHistory();
    void finishedUploadBecomesAnEntry_data();
    void finishedUploadBecomesAnEntry();
    void rowShowsItsEntry();
    void loadBuildsEveryRowAndSavesAllWhileLoading();
    void completionsKeepTheNewest500();
    void longFileIsCutAtTheNextCompletion();
    void clearing_data();
    void clearing();
    void categoryButtonAsksForTheJump();

private:
    QString historyPath() const { return dir->filePath(QStringLiteral("historyInfo.json")); }

    // Replaced in init; destroying the previous QTemporaryDir removes it together with its file.
    std::unique_ptr<QTemporaryDir> dir;
    QListWidget *list = nullptr;
    QFrame *frame = nullptr;
    QLabel *counter = nullptr;
    QPushButton *clearButton = nullptr;
    // Owns the frame, list, counter, clear button and page. Resetting it in cleanup deletes them
    // all, so the raw pointers below hold only during one test.
    std::unique_ptr<QWidget> window;
    HistoryPage *page = nullptr;
};

void TestHistory::init()
{
    dir = std::make_unique<QTemporaryDir>();
    window = std::make_unique<QWidget>();
    frame = new QFrame(window.get());
    list = new QListWidget(frame);
    counter = new QLabel(window.get());
    clearButton = new QPushButton(window.get());
    page = new HistoryPage({list, frame, counter, clearButton}, historyPath(), window.get());
    window->show();
}

void TestHistory::cleanup()
{
    window.reset();
}

void TestHistory::storeRoundTripKeepsOrderAndFormat()
{
    const QList<HistoryEntry> entries = entriesNumbered(3);
    QVERIFY(HistoryStore::save(historyPath(), entries));
    QCOMPARE(HistoryStore::load(historyPath()), entries);

    QFile file(historyPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.contains('\n'));
    // Once decoded, the bytes are JSON in indented form: reformatting them as indented gives back
    // the same bytes.
    const QByteArray json = QByteArray::fromBase64(content);
    QCOMPARE(json, QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented));
    // The first array element is the newest entry, vid3, and it holds exactly these seven keys.
    const QJsonObject newest = QJsonDocument::fromJson(json).array().first().toObject();
    QCOMPARE(newest.keys(), (QStringList{"cataid", "cataname", "fileSize", "finishTime", "path", "status", "vid"}));
    QCOMPARE(newest.value(QStringLiteral("vid")).toString(), QStringLiteral("vid3"));
}

void TestHistory::damagedFilesGiveAnEmptyHistory_data()
{
    // A valid array, used once whole without Base64 and once cut in half inside Base64.
    const QByteArray array = QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("vid"), QStringLiteral("v1")}}}).toJson();
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("plain JSON without Base64") << array;
    QTest::newRow("garbled Base64") << QByteArray("W3sidmlkIjoi*&^%");
    QTest::newRow("Base64 of something not JSON") << QByteArray("not json at all").toBase64();
    QTest::newRow("Base64 of cut JSON") << array.left(array.size() / 2).toBase64();
    QTest::newRow("an object instead of the array") << QJsonDocument(QJsonObject{{QStringLiteral("vid"), 1}}).toJson().toBase64();
}

void TestHistory::damagedFilesGiveAnEmptyHistory()
{
    QFETCH(QByteArray, content);
    writeFile(*dir, QStringLiteral("historyInfo.json"), content);
    QVERIFY(HistoryStore::load(historyPath()).isEmpty());
    QVERIFY(HistoryStore::load(dir->filePath(QStringLiteral("missing.json"))).isEmpty());

    // Loading the page from a damaged file hides the frame and shows a count of zero rather than
    // failing.
    page->load();
    QVERIFY(!frame->isVisible());
    QCOMPARE(counter->text(), countText(0));
}

void TestHistory::finishedUploadBecomesAnEntry_data()
{
    QTest::addColumn<bool>("instant");
    QTest::addColumn<QString>("status");
    QTest::newRow("sent") << false << QStringLiteral("已完成");
    QTest::newRow("service had the file") << true << QStringLiteral("已秒传");
}

void TestHistory::finishedUploadBecomesAnEntry()
{
    QFETCH(bool, instant);
    QFETCH(QString, status);
    const HistoryEntry entry = historyEntryFor(uploadNumber(1, instant));
    const HistoryEntry expected{QStringLiteral("/videos/upload1.mp4"), QStringLiteral("宣传片"), QStringLiteral("1.50MB"),
                                QStringLiteral("20"), QStringLiteral("2026-12-12 21:05:09"), status, QStringLiteral("new1")};
    QCOMPARE(entry, expected);
}

void TestHistory::rowShowsItsEntry()
{
    HistoryEntry entry = entryNumber(7);
    entry.path = QStringLiteral("/一个/很长很长的/目录/").repeated(8) + QStringLiteral("视频.mp4");
    HistoryWidget row(entry, nullptr);
    const auto *path = row.findChild<QLabel *>(QStringLiteral("videoPathLbl"));
    QCOMPARE(path->toolTip(), entry.path);
    // The shown path is elided with an ellipsis at the fixed width of 220, while the tooltip keeps
    // the whole path.
    QVERIFY(path->text().endsWith(QChar(0x2026)));
    QCOMPARE(path->width(), 220);
    QCOMPARE(row.findChild<QPushButton *>(QStringLiteral("cataBtn"))->text(), entry.cataname);
    QCOMPARE(row.findChild<QLabel *>(QStringLiteral("videoSizeLbl"))->text(), entry.fileSize);
    QCOMPARE(row.findChild<QLabel *>(QStringLiteral("vidLbl"))->text(), entry.vid);
    QCOMPARE(row.findChild<QLabel *>(QStringLiteral("finishTimeLbl"))->text(), entry.finishTime);
    QCOMPARE(row.findChild<QLabel *>(QStringLiteral("statusLbl"))->text(), entry.status);
}

void TestHistory::loadBuildsEveryRowAndSavesAllWhileLoading()
{
    const QList<HistoryEntry> saved = entriesNumbered(40);
    QVERIFY(HistoryStore::save(historyPath(), saved));
    page->load();
    // The frame and counter reflect all 40 entries at once, although the rows are added later.
    QVERIFY(frame->isVisible());
    QCOMPARE(counter->text(), countText(40));
    // Rows are still being built; an upload finishing now and a save now must lose nothing.
    page->addFinishedUpload(uploadNumber(1));
    page->save();
    QList<HistoryEntry> expected = saved;
    // The completion goes ahead of the 40 saved entries.
    expected.prepend(historyEntryFor(uploadNumber(1)));
    QCOMPARE(HistoryStore::load(historyPath()), expected);

    // The rows arrive afterwards: 41 in all, the new one on top and vid1 at the bottom.
    QTRY_COMPARE(list->count(), 41);
    QCOMPARE(rowText(*list, 0, "vidLbl"), QStringLiteral("new1"));
    QCOMPARE(rowText(*list, 1, "vidLbl"), QStringLiteral("vid40"));
    QCOMPARE(rowText(*list, 40, "vidLbl"), QStringLiteral("vid1"));
    QCOMPARE(list->item(0)->sizeHint().height(), 60);
    QCOMPARE(counter->text(), countText(41));
}

void TestHistory::completionsKeepTheNewest500()
{
    page->load();
    // 501 completions on an empty page. The oldest, new1, is dropped, so both the list and the
    // entries stop at 500, with new501 first and new2 last.
    for (int n = 1; n <= 501; ++n)
        page->addFinishedUpload(uploadNumber(n));
    QCOMPARE(list->count(), 500);
    QCOMPARE(page->entries().size(), 500);
    QCOMPARE(rowText(*list, 0, "vidLbl"), QStringLiteral("new501"));
    QCOMPARE(rowText(*list, 499, "vidLbl"), QStringLiteral("new2"));
    QCOMPARE(counter->text(), countText(500));
    QVERIFY(frame->isVisible());
}

void TestHistory::longFileIsCutAtTheNextCompletion()
{
    // All 510 saved entries load. The limit is applied only when the next upload finishes.
    QVERIFY(HistoryStore::save(historyPath(), entriesNumbered(510)));
    page->load();
    QCOMPARE(page->entries().size(), 510);
    QCOMPARE(counter->text(), countText(510));
    page->addFinishedUpload(uploadNumber(1));
    // After new1 goes first, trimming keeps 499 saved entries, vid510 down to vid12, so the last
    // one is vid12.
    QCOMPARE(page->entries().size(), 500);
    QCOMPARE(page->entries().first().vid, QStringLiteral("new1"));
    QCOMPARE(page->entries().last().vid, QStringLiteral("vid12"));
    QTRY_COMPARE(list->count(), 500);
    QCOMPARE(rowText(*list, 499, "vidLbl"), QStringLiteral("vid12"));
}

void TestHistory::clearing_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<int>("rowsAfter");
    const QStringList question{QStringLiteral("确定要清空历史记录吗？")};
    // With no rows the clear button asks nothing, so the answer given is never used.
    QTest::newRow("empty list asks nothing") << 0 << QStringLiteral("addBtn") << QStringList() << 0;
    QTest::newRow("refused keeps every row") << 3 << QStringLiteral("cancelBtn") << question << 3;
    QTest::newRow("confirmed clears") << 3 << QStringLiteral("addBtn") << question << 0;
}

void TestHistory::clearing()
{
    QFETCH(int, rows);
    QFETCH(QString, answer);
    QFETCH(QStringList, questions);
    QFETCH(int, rowsAfter);
    QVERIFY(HistoryStore::save(historyPath(), entriesNumbered(rows)));
    page->load();
    QTRY_COMPARE(list->count(), rows);

    // Answers the confirmation with the button named in answer and records each message shown.
    ModalAnswerer answerer(answer);
    clearButton->click();
    QCOMPARE(answerer.messages, questions);
    QCOMPARE(list->count(), rowsAfter);
    QCOMPARE(page->entries().size(), rowsAfter);
    QCOMPARE(counter->text(), countText(rowsAfter));
    // The frame stays shown only while rows remain.
    QCOMPARE(frame->isVisible(), rowsAfter > 0);
    // The file changes only with the next save.
    QCOMPARE(HistoryStore::load(historyPath()).size(), rows);
}

void TestHistory::categoryButtonAsksForTheJump()
{
    QVERIFY(HistoryStore::save(historyPath(), entriesNumbered(3)));
    page->load();
    QTRY_COMPARE(list->count(), 3);
    QSignalSpy jumps(page, &HistoryPage::openCataRequested);
    // Row 1 holds entryNumber(2), whose cataid is 10. Clicking its category button selects the row
    // and emits that id.
    list->itemWidget(list->item(1))->findChild<QPushButton *>(QStringLiteral("cataBtn"))->click();
    // The signal is expected only after control returns to the event loop, so the test waits for
    // it.
    QVERIFY(jumps.wait());
    QCOMPARE(jumps.first().first().toString(), entryNumber(2).cataid);
    QCOMPARE(list->currentRow(), 1);
}

QTEST_MAIN(TestHistory)
#include "tst_history.moc"
