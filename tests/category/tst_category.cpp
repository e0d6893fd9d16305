/*
 * Tests the category tree builder and the add-category dialog against a local service.
 * initTestCase stores one account whose categories the dialog tests write into. The tree rows come
 * from categoryrows::addRows, and the built model is rendered as text for comparison. The dialog
 * tests find widgets by object name, type a name and press the add button. Faults armed on the
 * service stay set until resetFaults, so each dialog test resets them first.
 */
#include "category/AddCataDialog.h"
#include "CategoryAnswerRows.h"
#include "category/CategoryTree.h"
#include "support/LocalService.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

namespace {

// Used as both userId and childUserId of the stored account, and passed to every dialog together
// with the account's secretKey.
const QString userId = QStringLiteral("20001");
const QString key = QStringLiteral("category-test-key");

// Copies of a QIcon share its cacheKey, so render can tell the root icon the builder set apart
// from the child icon.
QIcon colouredIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// "name:id" with "^" for the folder-close icon, children in brackets.
QString render(const QStandardItem *item, const TreeIcons &icons)
{
    // For example, an item named A1 with id 11 renders as A1:11, and with children as A1:11[...].
    QString text = item->text() + QLatin1Char(':') + item->data(CataIdRole).toString();
    // Only the root icon is marked; an item with the child icon or no icon gets no mark.
    if (item->icon().cacheKey() == icons.value(QStringLiteral("treeItem_root")).cacheKey())
        text += QLatin1Char('^');
    QStringList children;
    for (int row = 0; row < item->rowCount(); ++row)
        children << render(item->child(row), icons);
    if (!children.isEmpty())
        text += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    return text;
}

// Top-level items are joined with commas, so an empty model renders as an empty string.
QString render(const QStandardItemModel &model, const TreeIcons &icons)
{
    QStringList tops;
    for (int row = 0; row < model.rowCount(); ++row)
        tops << render(model.item(row), icons);
    return tops.join(QLatin1Char(','));
}

} // namespace

using categoryrows::element;

class TestCategory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fillCategoryTree_data();
    void fillCategoryTree();
    void counterFollowsTheUntrimmedText();
    void addCataFailures_data();
    void addCataFailures();
    void addCataSendsTheNameAsTyped();
    void addCataStalledKeepsTheDialogUsable();

private:
    // Returns the tips label text and stores the number of Result signals in results. On a timeout
    // it returns a marker text and leaves results as the caller set it, so both comparisons fail.
    QString tipAfterAdding(const QString &typed, const QString &parentId, int *results);

    // Shared by every test in this class.
    LocalService service;
};

void TestCategory::initTestCase()
{
    QVERIFY(service.isRunning());
    // A (10) and B (20) hang under parent 1, and A1 (11) under A. Parent 999, used by the failure
    // rows, is not in this list.
    service.putAccount({{QStringLiteral("email"), QStringLiteral("cata@tavix.local")},
                        {QStringLiteral("password"), QStringLiteral("pw")},
                        {QStringLiteral("userId"), userId},
                        {QStringLiteral("childUserId"), userId},
                        {QStringLiteral("secretKey"), key},
                        {QStringLiteral("cataList"), QJsonArray{element(10, 1, QStringLiteral("A")),
                                                                element(11, 10, QStringLiteral("A1")),
                                                                element(20, 1, QStringLiteral("B"))}}});
}

void TestCategory::fillCategoryTree_data()
{
    categoryrows::addRows();
}

void TestCategory::fillCategoryTree()
{
    QFETCH(QString, json);
    QFETCH(QString, tree);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    const TreeIcons icons{{QStringLiteral("treeItem_root"), colouredIcon(Qt::blue)},
                          {QStringLiteral("treeItem_child"), colouredIcon(Qt::green)}};
    QStandardItemModel model;
    // Checks the model's consistency while it is being filled and reports breaches as QtTest
    // failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The leading :: calls the free function, not this slot of the same name.
    const CategoryTreeOutcome outcome = ::fillCategoryTree(model, json, icons);
    QCOMPARE(render(model, icons), tree);
    QCOMPARE(outcome.accepted, accepted);
    QCOMPARE(outcome.message, message);
}

void TestCategory::counterFollowsTheUntrimmedText()
{
    AddCataDialog dialog(nullptr, userId, key, QStringLiteral("10"), QStringLiteral("A"));
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("addCataEdit"));
    auto *counter = dialog.findChild<QLabel *>(QStringLiteral("currentNumLbl"));
    // The counter counts the text as typed, spaces included: "  x " gives 4. With 45 characters
    // typed it shows 40/40, so the count stops at 40.
    QCOMPARE(counter->text(), QStringLiteral("0/40"));
    edit->setText(QStringLiteral("  x "));
    QCOMPARE(counter->text(), QStringLiteral("4/40"));
    edit->setText(QString(45, QLatin1Char('n')));
    QCOMPARE(counter->text(), QStringLiteral("40/40"));
}

QString TestCategory::tipAfterAdding(const QString &typed, const QString &parentId, int *results)
{
    // A new dialog for each call, so no tip or disabled state carries over from an earlier
    // attempt.
    AddCataDialog dialog(nullptr, userId, key, parentId, QStringLiteral("A"));
    // Created before the click, so a Result emitted during the wait below is counted.
    QSignalSpy resultSpy(&dialog, &AddCataDialog::Result);
    dialog.findChild<QLineEdit *>(QStringLiteral("addCataEdit"))->setText(typed);
    auto *addButton = dialog.findChild<QPushButton *>(QStringLiteral("addBtn"));
    addButton->click();
    // The request runs on a worker; the button is usable again once its answer has been read.
    if (!QTest::qWaitFor([addButton] { return addButton->isEnabled(); }, 20000))
        return QStringLiteral("(no answer within 20 s)");
    *results = resultSpy.count();
    return dialog.findChild<QLabel *>(QStringLiteral("tipsLbl"))->text();
}

void TestCategory::addCataFailures_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("parentId");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("tip");
    // An empty fault column arms nothing: blank input and parent 999 fail on their own.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral("10") << QString()
                                 << QStringLiteral("您的输入为空");
    QTest::newRow("server error") << QStringLiteral("n") << QStringLiteral("10") << QStringLiteral("status500")
                                  << QStringLiteral("网络错误");
    QTest::newRow("connection cut") << QStringLiteral("n") << QStringLiteral("10") << QStringLiteral("drop")
                                    << QStringLiteral("网络错误");
    QTest::newRow("not JSON") << QStringLiteral("n") << QStringLiteral("10") << QStringLiteral("garbage")
                              << QStringLiteral("创建目录错误");
    QTest::newRow("refused time stamp") << QStringLiteral("n") << QStringLiteral("10") << QStringLiteral("ptime")
                                        << QStringLiteral("请检查系统时间");
    QTest::newRow("unknown parent") << QStringLiteral("n") << QStringLiteral("999") << QString()
                                    << QStringLiteral("创建目录失败");
}

void TestCategory::addCataFailures()
{
    QFETCH(QString, typed);
    QFETCH(QString, parentId);
    QFETCH(QString, fault);
    QFETCH(QString, tip);
    // Clears the fault left by the previous data row before this one is armed.
    service.resetFaults();
    if (!fault.isEmpty())
        service.setFault(QStringLiteral("addCata"), fault);
    int results = -1;
    QCOMPARE(tipAfterAdding(typed, parentId, &results), tip);
    // No failure case may emit Result.
    QCOMPARE(results, 0);
}

void TestCategory::addCataSendsTheNameAsTyped()
{
    service.resetFaults();
    // Holds URL-reserved characters, percent sequences and a non-ASCII character. The stored name
    // must match it exactly, so any encoding on the way must round-trip. The spaces added around
    // it below must be trimmed off.
    const QString name = QStringLiteral("a&b=c?d%2 %21+e#f/g 课");
    int results = -1;
    QCOMPARE(tipAfterAdding(QStringLiteral("  ") + name + QStringLiteral(" "), QStringLiteral("10"), &results),
             QString());
    QCOMPARE(results, 1);

    const QJsonArray list = QJsonDocument::fromJson(service.get(QStringLiteral("/__test/categories?userId=") + userId))
                                .object()
                                .value(QStringLiteral("data"))
                                .toArray();
    // Behind the parent's subtree, so the next category answer shows it under its parent.
    QCOMPARE(list.size(), 4);
    // Three categories plus the new one give 4: A, A1, the new one, then B.
    const QJsonObject added = list.at(2).toObject();
    QCOMPARE(added.value(QStringLiteral("cataname")).toString(), name);
    // JSON numbers read back as doubles, hence the comparison with 10.0.
    QCOMPARE(added.value(QStringLiteral("parentid")).toDouble(), 10.0);
}

// The service stalls far longer than any wait of the dialog: the window stays usable and closing
// the dialog abandons the request within the owner's limit.
void TestCategory::addCataStalledKeepsTheDialogUsable()
{
    service.resetFaults();
    service.setFault(QStringLiteral("addCata"), QStringLiteral("stall"), 1, 600);
    auto dialog = std::make_unique<AddCataDialog>(nullptr, userId, key, QStringLiteral("10"), QStringLiteral("A"));
    QSignalSpy resultSpy(dialog.get(), &AddCataDialog::Result);
    dialog->show();
    dialog->findChild<QLineEdit *>(QStringLiteral("addCataEdit"))->setText(QStringLiteral("n"));
    auto *addButton = dialog->findChild<QPushButton *>(QStringLiteral("addBtn"));
    addButton->click();
    // The button stays disabled while the request is pending.
    QVERIFY(!addButton->isEnabled());
    // Waits until the service has used up the armed fault, so cancel is pressed while the request
    // is stalled.
    QTRY_VERIFY_WITH_TIMEOUT(!service.faultArmed(QStringLiteral("addCata")), 20000);
    dialog->findChild<QPushButton *>(QStringLiteral("cancelBtn"))->click();
    // Cancel hides the dialog at once, without waiting for the stalled request.
    QVERIFY(!dialog->isVisible());
    // Destroying the dialog abandons the request; a Result arriving after this would still be
    // counted by the spy.
    dialog.reset();
    QCOMPARE(resultSpy.count(), 0);
}

QTEST_MAIN(TestCategory)
#include "tst_category.moc"
