// The category answer that builds the account's category tree.
#include "ScratchFile.h"
#include "category/CategoryTree.h"

#include <QStandardItemModel>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStandardItemModel model;
    // The fuzz bytes, read as UTF-8, fill the model in the same way as a category answer would.
    fillCategoryTree(model, QString::fromUtf8(bytesOf(data, size)), TreeIcons());
    for (int row = 0; row < model.rowCount(); ++row) {
        QStandardItem *top = model.item(row);
        const QString id = top->data(CataIdRole).toString();
        // Each top-level item, when searched for its own id, must yield an item; a null result
        // traps.
        if (findCataItem(top, id) == nullptr)
            __builtin_trap();
        findCataItem(top, QStringLiteral("-1"));
    }
    return 0;
}
