// The category answer reader on its own: it links Qt Core and the api room only.
#include "CategoryAnswerRows.h"
#include "category/CategoryAnswer.h"

#include <QtTest>

namespace {

// Renders in the same format as the model render in tst_category.cpp, but the mark comes from
// closedFolder instead of an icon. This lets both tests share the expected strings from
// categoryrows::addRows.
QString render(const CategoryNode &node)
{
    QString text = node.name + QLatin1Char(':') + node.id;
    if (node.closedFolder)
        text += QLatin1Char('^');
    QStringList children;
    for (const CategoryNode &child : node.children)
        children << render(child);
    if (!children.isEmpty())
        text += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    return text;
}

} // namespace

class TestCategoryAnswer : public QObject {
    Q_OBJECT

private slots:
    void readCategoryAnswer_data() { categoryrows::addRows(); }
    void readCategoryAnswer();
    void refusalVoidsTheTree_data();
    void refusalVoidsTheTree();
};

void TestCategoryAnswer::readCategoryAnswer()
{
    QFETCH(QString, json);
    QFETCH(QString, tree);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    // The leading :: calls the free function, not this slot.
    const CategoryAnswer answer = ::readCategoryAnswer(json);
    QStringList tops;
    for (const CategoryNode &top : answer.tops)
        tops << render(top);
    QCOMPARE(tops.join(QLatin1Char(',')), tree);
    QCOMPARE(answer.accepted, accepted);
    QCOMPARE(answer.message, message);
}

void TestCategoryAnswer::refusalVoidsTheTree_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("refused");
    // Only an answer that parses but carries a refusing code counts as refused. Unreadable text
    // such as "error" is not refused, so the tree already on show is kept.
    QTest::newRow("refusal") << QStringLiteral(R"({"code":400,"message":"sign error"})") << true;
    QTest::newRow("transfer failure keeps what is shown") << QStringLiteral("error") << false;
    QTest::newRow("accepted") << categoryrows::answer(1, 0, {}) << false;
}

void TestCategoryAnswer::refusalVoidsTheTree()
{
    QFETCH(QString, json);
    QFETCH(bool, refused);
    QCOMPARE(::readCategoryAnswer(json).refused, refused);
}

QTEST_GUILESS_MAIN(TestCategoryAnswer)
#include "tst_categoryanswer.moc"
