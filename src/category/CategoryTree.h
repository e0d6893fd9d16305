#pragma once

#include <QIcon>
#include <QMap>
#include <QString>
#include <Qt>

class QStandardItem;
class QStandardItemModel;

// Item data role holding a category's id (decimal text) on every tree item.
constexpr int CataIdRole = Qt::UserRole + 1;

// Folder icons of the category trees by key; a missing key gives an empty icon.
using TreeIcons = QMap<QString, QIcon>;
TreeIcons treeIcons();

// What one category answer meant for the tree.
struct CategoryTreeOutcome {
    bool accepted = false;  // the service answered code 200: the account may work with its categories
    QString message;        // the text to show the user, empty when there is nothing to say
};

// Rebuilds `model` (expected empty) from one category answer of the service, as readCategoryAnswer
// (category/CategoryAnswer.h) reads it; a refusal clears the model.
CategoryTreeOutcome fillCategoryTree(QStandardItemModel &model, const QString &json, const TreeIcons &icons);

// Depth-first search from `item` (may be null) for the category `id`.
QStandardItem *findCataItem(QStandardItem *item, const QString &id);
