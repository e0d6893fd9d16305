#pragma once

#include <QList>
#include <QString>

// One category of the account's tree as the service listed it.
struct CategoryNode {
    QString name;
    QString id;            // decimal text
    bool closedFolder = false;  // drawn as a closed folder: it has children, or is a top item that may get some
    QList<CategoryNode> children;
};

// What one category answer of the service means.
struct CategoryAnswer {
    bool accepted = false;  // the service answered code 200: the account may work with its categories
    QString message;        // the text to show the user, empty when there is nothing to say
    bool refused = false;   // the service answered with another code: a tree shown so far is void
    QList<CategoryNode> tops;
};

// Reads one category answer (the body, or "error" for a failed transfer). The parent of an element
// is searched only under the latest top item, so the service must list every category after its
// parent and every subtree in one piece; an element whose parent is not found there is dropped.
CategoryAnswer readCategoryAnswer(const QString &json);
