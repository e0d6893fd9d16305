// Creating categories.
#include "Http.h"
#include "Service.h"

namespace {

// A parent id of 1 stands for the top level: such a category is appended at the end of the list
// instead of behind an existing entry.
constexpr qint64 topLevel = 1;

// Where a new child of `parentId` goes so that the category answer keeps every subtree in one piece
// behind its parent: after the parent's last descendant. -1 when the parent does not exist.
int insertPosition(const QList<Category> &list, qint64 parentId)
{
    if (parentId == topLevel)
        return list.size();
    // The walk starts a subtree at the parent and grows it with each following entry whose parent
    // is already in it, moving the position past that entry; the first entry outside the subtree
    // ends the walk. Example: ids 2 (parent 1), 3 (parent 2), 4 (parent 3), 5 (parent 1) with
    // parentId 2 give positions 1, 2, 3; then 5 breaks the walk, so the child lands before 5.
    int position = -1;
    QList<qint64> subtree;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].cataid == parentId) {
            subtree = {parentId};
            position = i + 1;
        } else if (!subtree.isEmpty() && subtree.contains(list[i].parentid)) {
            subtree.append(list[i].cataid);
            position = i + 1;
        } else if (!subtree.isEmpty()) {
            break;
        }
    }
    return position;
}

qint64 nextCategoryId(const QList<Category> &list)
{
    // Ids start at 100: an empty list gives 100, and a list holding 100 and 105 gives 106.
    qint64 highest = 99;
    for (const Category &c : list)
        highest = qMax(highest, c.cataid);
    return highest + 1;
}

void addCategory(Service &service, const httplib::Request &req, httplib::Response &res)
{
    std::optional<Fault> custom;
    if (injectFault(service, QStringLiteral("addCata"), res, &custom))
        return;
    const std::optional<Account> account = signedRequestAccount(service, req, res, custom);
    if (!account)
        return;
    const QString name = queryParam(req, "cataname");
    bool numeric = false;
    const qint64 parentId = queryParam(req, "parentid").toLongLong(&numeric);
    QList<Category> list = service.store().categories(account->userId);
    // A parentid that is not a number gets position -1, like an unknown parent, and so the same
    // answer as a blank name.
    const int position = numeric ? insertPosition(list, parentId) : -1;
    if (name.trimmed().isEmpty() || position < 0) {
        // The refusal travels as code 400 inside an HTTP 200 answer, since replyJson() is called
        // without a status.
        replyJson(res, envelope(400, QStringLiteral("parent is not exist")));
        return;
    }
    const qint64 id = nextCategoryId(list);
    list.insert(position, {id, parentId, name});
    service.store().setCategories(account->userId, list);
    replyJson(res, envelope(200, QString(), QJsonObject{{QStringLiteral("cataid"), static_cast<double>(id)}}));
}

} // namespace

void registerCategoryRoutes(Service &service)
{
    service.api.Post(R"(/v2/video/([^/]+)/addCata)", [&service](const httplib::Request &req, httplib::Response &res) {
        addCategory(service, req, res);
    });
}
