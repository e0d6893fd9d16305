/*
 * Turns one category answer into rows of a QStandardItemModel and finds categories in it again by
 * id. fillCategoryTree reads the answer, clears the model on a refusal, then appends one item per
 * top category, built recursively with its children. Every item carries its id under CataIdRole,
 * which is what findCataItem compares.
 */
#include "category/CategoryTree.h"

#include "category/CategoryAnswer.h"

#include <QStandardItemModel>

namespace {

const QString rootIconKey = QStringLiteral("treeItem_root");
const QString childIconKey = QStringLiteral("treeItem_child");

QStandardItem *categoryItem(const CategoryNode &node, const TreeIcons &icons)
{
    // Closed folders get the root icon and all other items the child icon; a key missing from
    // `icons` gives an empty icon.
    auto *item = new QStandardItem(icons.value(node.closedFolder ? rootIconKey : childIconKey), node.name);
    item->setData(node.id, CataIdRole);
    for (const CategoryNode &child : node.children)
        item->appendRow(categoryItem(child, icons));
    return item;
}

} // namespace

TreeIcons treeIcons()
{
    return {{rootIconKey, QIcon(QStringLiteral(":/res/Resources/icon-folder-close.png"))},
            {childIconKey, QIcon(QStringLiteral(":/res/Resources/icon-folder-open.png"))}};
}

CategoryTreeOutcome fillCategoryTree(QStandardItemModel &model, const QString &json, const TreeIcons &icons)
{
    const CategoryAnswer answer = readCategoryAnswer(json);
    // The clear comes before the append, so tops carried by a refusal replace the tree. Any other
    // answer only appends, which is why the model is expected empty.
    if (answer.refused)
        model.clear();
    for (const CategoryNode &top : answer.tops)
        model.appendRow(categoryItem(top, icons));
    return {answer.accepted, answer.message};
}

QStandardItem *findCataItem(QStandardItem *item, const QString &id)
{
    if (!item)
        return nullptr;
    // The ids are compared as exact text, so "7" and "07" do not match.
    if (item->data(CataIdRole).toString() == id)
        return item;
    for (int row = 0; row < item->rowCount(); ++row) {
        if (QStandardItem *found = findCataItem(item->child(row, 0), id))
            return found;
    }
    return nullptr;
}
