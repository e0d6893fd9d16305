/*
 * Builds the server answers shared by two tests' data tables. element makes one list item from an
 * id, a parent id and a name. answer wraps a list in a code-200 envelope together with the user
 * level and root id. addRows must be called from a QTest _data function, because it declares the
 * columns and then adds every row. Each row pairs an answer with the expected tree, whether the
 * answer is accepted, and the message shown to the user.
 */
#pragma once
// The category answers both the answer reader's and the tree model's tests go through: one table,
// rendered as "name:id" with "^" for a closed folder and children in brackets.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace categoryrows {

inline QJsonObject element(double id, double parent, const QString &name)
{
    return {{QStringLiteral("cataid"), id}, {QStringLiteral("parentid"), parent}, {QStringLiteral("cataname"), name}};
}

inline QString answer(double level, double root, const QJsonArray &list)
{
    const QJsonObject data{{QStringLiteral("userLevel"), level}, {QStringLiteral("cataid"), root},
                           {QStringLiteral("cataList"), list}};
    const QJsonObject body{{QStringLiteral("code"), 200}, {QStringLiteral("status"), QStringLiteral("ok")},
                           {QStringLiteral("message"), QString()}, {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Ends with CRLF, so a more specific reason follows on its own line.
inline const QString loadFailed = QStringLiteral("无法获取视频分类\r\n");

// Columns: json, tree, accepted, message.
inline void addRows()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    const QJsonArray fourElements{element(10, 1, QStringLiteral("A")), element(11, 10, QStringLiteral("A1")),
                                  element(20, 1, QStringLiteral("B")), element(12, 10, QStringLiteral("A2"))};
    // A2's parent 10 sits under A, but B is the latest top item when A2 arrives, so A2 is missing
    // from the expected tree.
    const QString fullFour = QStringLiteral("默认分类:1^[A:10^[A1:11],B:20]");
    QTest::newRow("parents searched under the latest top item only")
        << answer(1, 0, fourElements) << fullFour << true << QString();
    // A root of 1 gives the same tree as a root of 0.
    QTest::newRow("root 1 is the whole tree too") << answer(1, 1, fourElements) << fullFour << true << QString();
    QTest::newRow("child before any top item is dropped")
        << answer(1, 0, {element(11, 10, QStringLiteral("A1")), element(10, 1, QStringLiteral("A"))})
        << QStringLiteral("默认分类:1^[A:10]") << true << QString();
    // An empty list still shows category 1, closed and with no children.
    QTest::newRow("empty list keeps the default category") << answer(1, 0, {}) << QStringLiteral("默认分类:1^")
                                                           << true << QString();
    // At level 2 with root 10, the tree starts at the item whose id is the root, even though its
    // parent 5 is not in the list.
    QTest::newRow("restricted list starting below the top level")
        << answer(2, 10, {element(10, 5, QStringLiteral("Own")), element(11, 10, QStringLiteral("Sub")),
                          element(12, 11, QStringLiteral("Deep"))})
        << QStringLiteral("Own:10^[Sub:11^[Deep:12]]") << true << QString();
    // When the list's items hang from 1 and not from root 10, they are shown side by side as the
    // top level.
    QTest::newRow("restricted list of top items")
        << answer(2, 10, {element(20, 1, QStringLiteral("B")), element(21, 20, QStringLiteral("B1")),
                          element(30, 1, QStringLiteral("C"))})
        << QStringLiteral("B:20^[B1:21],C:30^") << true << QString();
    // The answer is accepted but gives no tree, only the permission message.
    QTest::newRow("level 4 without a root has no permission")
        << answer(4, 0, fourElements) << QString() << true << QStringLiteral("您没有目录权限，无法使用客户端");
    QTest::newRow("other level without a root sees the whole tree")
        << answer(3, 0, fourElements) << fullFour << true << QString();
    QTest::newRow("fractions are cut off")
        << answer(1, 1.7, {element(12.9, 1, QStringLiteral("A")), element(13.2, 12.9, QStringLiteral("A1"))})
        << QStringLiteral("默认分类:1^[A:12^[A1:13]]") << true << QString();
    QTest::newRow("ids beyond 64 bits saturate")
        << answer(1, 1, {element(1e300, 1, QStringLiteral("A"))})
        << QStringLiteral("默认分类:1^[A:9223372036854775807]") << true << QString();
    QTest::newRow("transfer failure") << QStringLiteral("error") << QString() << false << loadFailed;
    QTest::newRow("not JSON") << QStringLiteral("<html>") << QString() << false << loadFailed;
    // An answer that parses but is not an object is refused with no message.
    QTest::newRow("JSON but no object is silent") << QStringLiteral("[1,2]") << QString() << false << QString();
    QTest::newRow("refused time stamp")
        << QStringLiteral(R"({"code":400,"message":"ptime is too old."})") << QString() << false
        << loadFailed + QStringLiteral("校验时间戳失败，请检查您的系统时间");
    QTest::newRow("other refusal") << QStringLiteral(R"({"code":400,"message":"sign error"})") << QString() << false
                                   << loadFailed;
    // The text mentions Ptime but there is no code, so only the general failure is shown.
    QTest::newRow("no code") << QStringLiteral(R"({"message":"Ptime"})") << QString() << false << loadFailed;
}

} // namespace categoryrows
