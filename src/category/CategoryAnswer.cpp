/*
 * Turns the JSON text of the category answer into a CategoryAnswer. The word "error" and
 * unparsable text give a plain failure, and a code other than 200 gives a refusal. An answer with
 * code 200 gives a tree of CategoryNode, shaped by the data's root cataid. For 0 or 1, every item
 * hangs below one built default category with id 1; any other root makes the account's own
 * categories the top items. Items are placed in list order, so each must come after its parent.
 */
#include "category/CategoryAnswer.h"

#include "api/JsonNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString loadFailed = QStringLiteral("无法获取视频分类\r\n");

// The service sends ids as JSON numbers; fractions are cut off, as the service's own clients do.
QString idText(const QJsonValue &value)
{
    return QString::number(truncatedInteger(value));
}

struct Element {
    qint64 parentId;
    CategoryNode node;
};

Element readElement(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    CategoryNode node;
    node.name = object.value(QLatin1String("cataname")).toString();
    node.id = idText(object.value(QLatin1String("cataid")));
    return {truncatedInteger(object.value(QLatin1String("parentid"))), node};
}

// Depth-first search from `node` for the category `id`.
CategoryNode *findNode(CategoryNode &node, const QString &id)
{
    if (node.id == id)
        return &node;
    for (CategoryNode &child : node.children) {
        if (CategoryNode *found = findNode(child, id))
            return found;
    }
    return nullptr;
}

// Hangs the element below its parent, looked for only under `top` (may be null).
void appendUnderParent(CategoryNode *top, const Element &element)
{
    // A parent that is missing, because it comes later or sits under an earlier top item, drops
    // the element, and with it every later descendant.
    CategoryNode *parent = top ? findNode(*top, QString::number(element.parentId)) : nullptr;
    if (!parent)
        return;
    // closedFolder is set on each node that gains a child.
    parent->closedFolder = true;
    parent->children.append(element.node);
}

QList<CategoryNode> fullTree(const QJsonArray &list)
{
    CategoryNode defaultCategory{QStringLiteral("默认分类"), QStringLiteral("1"), true, {}};
    // This index points to the last item with parent 1, and only its subtree is searched. An index
    // is kept rather than a pointer, since appending to children can move the stored nodes. Items
    // before the first such item are dropped.
    int top = -1;
    for (const QJsonValue &value : list) {
        const Element element = readElement(value);
        if (element.parentId == 1) {
            defaultCategory.children.append(element.node);
            top = defaultCategory.children.size() - 1;
        } else {
            appendUnderParent(top < 0 ? nullptr : &defaultCategory.children[top], element);
        }
    }
    return {defaultCategory};
}

// A restricted account sees its own categories as top items; its list may start below the top level.
QList<CategoryNode> restrictedTree(const QJsonArray &list)
{
    QList<CategoryNode> tops;
    for (const QJsonValue &value : list) {
        Element element = readElement(value);
        // Example: the list [A with parent 7, B with parent A, C with parent 1] makes A a top item
        // with child B, and C a second top item.
        if (element.parentId == 1 || tops.isEmpty()) {
            element.node.closedFolder = true;
            tops.append(element.node);
            if (element.parentId == 1)
                continue;
        }
        appendUnderParent(&tops.last(), element);
    }
    return tops;
}

CategoryAnswer refusal(const QString &message)
{
    CategoryAnswer answer;
    answer.refused = true;
    answer.message = loadFailed;
    // The time hint follows the standard failure line when the service's message names ptime.
    if (message.contains(QLatin1String("ptime")))
        answer.message += QStringLiteral("校验时间戳失败，请检查您的系统时间");
    return answer;
}

CategoryAnswer failure()
{
    CategoryAnswer answer;
    answer.message = loadFailed;
    return answer;
}

} // namespace

CategoryAnswer readCategoryAnswer(const QString &json)
{
    if (json == QLatin1String("error"))
        return failure();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure();
    // A parsed document that is not an object gives a default CategoryAnswer, without the failure
    // message the other failures carry.
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("code")).toInt() != 200)
        return refusal(object.value(QLatin1String("message")).toString());
    const QJsonObject data = object.value(QLatin1String("data")).toObject();
    // userLevel is compared as text, so only the integer 4 matches. Level 4 with root 0 means no
    // category rights and leaves tops empty.
    const QString level = QString::number(data.value(QLatin1String("userLevel")).toInt());
    const QString root = idText(data.value(QLatin1String("cataid")));
    const QJsonArray list = data.value(QLatin1String("cataList")).toArray();
    CategoryAnswer answer;
    answer.accepted = true;
    if (level == QLatin1String("4") && root == QLatin1String("0"))
        answer.message = QStringLiteral("您没有目录权限，无法使用客户端");
    else if (root == QLatin1String("1") || root == QLatin1String("0"))
        answer.tops = fullTree(list);
    else
        answer.tops = restrictedTree(list);
    return answer;
}
