#include "category/CategoryTree.h"

#include "api/JsonNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>

namespace {

const QString rootIconKey = QStringLiteral("treeItem_root");
const QString childIconKey = QStringLiteral("treeItem_child");
const QString loadFailed = QStringLiteral("无法获取视频分类\r\n");

// The service sends ids as JSON numbers; fractions are cut off, as the service's own clients do.
QString idText(const QJsonValue &value)
{
    return QString::number(truncatedInteger(value));
}

QStandardItem *categoryItem(const QIcon &icon, const QString &name, const QString &id)
{
    auto *item = new QStandardItem(icon, name);
    item->setData(id, CataIdRole);
    return item;
}

struct Element {
    qint64 parentId;
    QString name;
    QString id;
};

Element readElement(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    return {truncatedInteger(object.value(QLatin1String("parentid"))), object.value(QLatin1String("cataname")).toString(),
            idText(object.value(QLatin1String("cataid")))};
}

// Hangs the element below its parent, looked for only under `top`. Returns false when not found.
bool appendUnderParent(QStandardItem *top, const Element &element, const TreeIcons &icons)
{
    QStandardItem *parent = findCataItem(top, QString::number(element.parentId));
    if (!parent)
        return false;
    parent->setIcon(icons.value(rootIconKey));
    parent->appendRow(categoryItem(icons.value(childIconKey), element.name, element.id));
    return true;
}

void fillFullTree(QStandardItemModel &model, const QJsonArray &list, const TreeIcons &icons)
{
    QStandardItem *defaultCategory = categoryItem(icons.value(rootIconKey), QStringLiteral("默认分类"), QStringLiteral("1"));
    model.appendRow(defaultCategory);
    QStandardItem *top = nullptr;
    for (const QJsonValue &value : list) {
        const Element element = readElement(value);
        if (element.parentId == 1) {
            top = categoryItem(icons.value(childIconKey), element.name, element.id);
            defaultCategory->appendRow(top);
        } else {
            appendUnderParent(top, element, icons);
        }
    }
}

// A restricted account sees its own categories as top items; its list may start below the top level.
void fillRestrictedTree(QStandardItemModel &model, const QJsonArray &list, const TreeIcons &icons)
{
    QStandardItem *top = nullptr;
    for (const QJsonValue &value : list) {
        const Element element = readElement(value);
        if (element.parentId == 1 || !top) {
            top = categoryItem(icons.value(rootIconKey), element.name, element.id);
            model.appendRow(top);
            if (element.parentId == 1)
                continue;
        }
        appendUnderParent(top, element, icons);
    }
}

CategoryTreeOutcome refusal(const QString &message)
{
    if (message.contains(QLatin1String("ptime")))
        return {false, loadFailed + QStringLiteral("校验时间戳失败，请检查您的系统时间")};
    return {false, loadFailed};
}

} // namespace

TreeIcons treeIcons()
{
    return {{rootIconKey, QIcon(QStringLiteral(":/res/Resources/icon-folder-close.png"))},
            {childIconKey, QIcon(QStringLiteral(":/res/Resources/icon-folder-open.png"))}};
}

CategoryTreeOutcome fillCategoryTree(QStandardItemModel &model, const QString &json, const TreeIcons &icons)
{
    if (json == QLatin1String("error"))
        return {false, loadFailed};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {false, loadFailed};
    if (!document.isObject())
        return {};
    const QJsonObject answer = document.object();
    if (answer.value(QLatin1String("code")).toInt() != 200) {
        model.clear();
        return refusal(answer.value(QLatin1String("message")).toString());
    }
    const QJsonObject data = answer.value(QLatin1String("data")).toObject();
    const QString level = QString::number(data.value(QLatin1String("userLevel")).toInt());
    const QString root = idText(data.value(QLatin1String("cataid")));
    const QJsonArray list = data.value(QLatin1String("cataList")).toArray();
    if (level == QLatin1String("4") && root == QLatin1String("0"))
        return {true, QStringLiteral("您没有目录权限，无法使用客户端")};
    if (root == QLatin1String("1") || root == QLatin1String("0"))
        fillFullTree(model, list, icons);
    else
        fillRestrictedTree(model, list, icons);
    return {true, QString()};
}

QStandardItem *findCataItem(QStandardItem *item, const QString &id)
{
    if (!item)
        return nullptr;
    if (item->data(CataIdRole).toString() == id)
        return item;
    for (int row = 0; row < item->rowCount(); ++row) {
        if (QStandardItem *found = findCataItem(item->child(row, 0), id))
            return found;
    }
    return nullptr;
}
