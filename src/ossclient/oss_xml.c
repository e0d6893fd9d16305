/*
 * Reads and writes the XML bodies of the multipart calls with Mini-XML. aos_parse_xml_body joins
 * the body buffers and loads them with text kept as opaque nodes. The lookup helpers take the
 * first element of a name anywhere under a node, and copy its text into the pool before the tree
 * is deleted, so results outlive the tree. The builder makes the CompleteMultipartUpload document,
 * saves it into pool memory and links that memory into the request body as one buffer. Every tree
 * made here is deleted with mxmlDelete before the function that made it returns, except the one
 * aos_parse_xml_body hands to its caller.
 */
#include "oss_xml.h"

#include "aos_buf.h"
#include "aos_log.h"

#include <string.h>
#include <strings.h>

/* Size of the stack buffer for the first save attempt; longer documents are saved a second time
   into pool memory. */
#define OSS_COMPLETE_XML_FIRST_BUFFER 8192

/* Mini-XML prints its parse errors on standard error unless told otherwise; they go through the
 * log writer like every other message of the library, masking included. */
static void log_xml_error(const char *message)
{
    aos_error_log("xml parse error: %s", message);
}

int aos_parse_xml_body(aos_pool_t *pool, const aos_list_t *body, mxml_node_t **root)
{
    const char *text = aos_buf_list_content(pool, body);
    /* The callback is kept per thread by Mini-XML, so it is set where the parse runs. */
    mxmlSetErrorCallback(log_xml_error);
    *root = mxmlLoadString(NULL, text, MXML_OPAQUE_CALLBACK);
    /* A NULL tree means the text was not well-formed XML; the parsers below report that as
       AOSE_XML_PARSE_ERROR. */
    return *root ? AOSE_OK : AOSE_INTERNAL_ERROR;
}

mxml_node_t *oss_xml_document_element(mxml_node_t *root)
{
    for (mxml_node_t *node = root; node != NULL; node = mxmlWalkNext(node, root, MXML_DESCEND)) {
        const char *name = mxmlGetType(node) == MXML_ELEMENT ? mxmlGetElement(node) : NULL;
        /* Mini-XML stores the XML declaration and comments as elements whose names begin with '?'
           or '!', so the walk, which is depth-first, skips them. */
        if (name != NULL && name[0] != '?' && name[0] != '!')
            return node;
    }
    return NULL;
}

static const char *first_child_text(aos_pool_t *pool, mxml_node_t *element)
{
    mxml_node_t *child = mxmlGetFirstChild(element);
    /* An empty element has no child and yields "". Because the load is opaque, the first child
       holds the element's whole text. */
    const char *text = child ? mxmlGetOpaque(child) : NULL;
    return apr_pstrdup(pool, text ? text : "");
}

const char *oss_xml_element_text(aos_pool_t *pool, mxml_node_t *root, const char *name)
{
    /* MXML_DESCEND searches the whole subtree, so the first match in document order is used,
       whatever its depth. */
    mxml_node_t *element = mxmlFindElement(root, root, name, NULL, NULL, MXML_DESCEND);
    return element ? first_child_text(pool, element) : NULL;
}

static void set_child_text(aos_pool_t *pool, mxml_node_t *parent, const char *name, aos_string_t *out)
{
    mxml_node_t *element = mxmlFindElement(parent, parent, name, NULL, NULL, MXML_DESCEND);
    /* Elements that are missing leave the field as oss_create_list_part_content made it. */
    if (element != NULL)
        aos_str_set(out, first_child_text(pool, element));
}

int oss_upload_id_parse_from_body(aos_pool_t *pool, const aos_list_t *body, aos_string_t *upload_id)
{
    mxml_node_t *root = NULL;
    if (aos_parse_xml_body(pool, body, &root) != AOSE_OK)
        return AOSE_XML_PARSE_ERROR;
    const char *id = oss_xml_element_text(pool, root, "UploadId");
    if (id != NULL)
        aos_str_set(upload_id, id);
    mxmlDelete(root);
    return AOSE_OK;
}

int oss_list_parts_parse_from_body(aos_pool_t *pool, const aos_list_t *body, oss_list_upload_part_params_t *params)
{
    mxml_node_t *root = NULL;
    if (aos_parse_xml_body(pool, body, &root) != AOSE_OK)
        return AOSE_XML_PARSE_ERROR;
    const char *marker = oss_xml_element_text(pool, root, "NextPartNumberMarker");
    if (marker != NULL)
        aos_str_set(&params->next_part_number_marker, marker);
    const char *truncated = oss_xml_element_text(pool, root, "IsTruncated");
    /* Absent gives 0, "false" in any letter case gives 0, and every other value gives 1; for
       example "true" gives 1 and "FALSE" gives 0. */
    params->truncated = truncated != NULL && strcasecmp(truncated, "false") != 0;
    for (mxml_node_t *part = mxmlFindElement(root, root, "Part", NULL, NULL, MXML_DESCEND); part != NULL;
         part = mxmlFindElement(part, root, "Part", NULL, NULL, MXML_DESCEND)) {
        oss_list_part_content_t *content = oss_create_list_part_content(pool);
        set_child_text(pool, part, "PartNumber", &content->part_number);
        set_child_text(pool, part, "LastModified", &content->last_modified);
        set_child_text(pool, part, "ETag", &content->etag);
        set_child_text(pool, part, "Size", &content->size);
        /* Entries are appended after any left from earlier pages; the list is never cleared here. */
        aos_list_add_tail(&content->node, &params->part_list);
    }
    mxmlDelete(root);
    return AOSE_OK;
}

static void add_text_element(mxml_node_t *parent, const char *name, const aos_string_t *value, aos_pool_t *pool)
{
    mxml_node_t *element = mxmlNewElement(parent, name);
    mxmlNewText(element, 0, aos_pstrdup(pool, value));
}

/* mxmlSaveString into a first buffer, then into one of the exact size when that was too small. */
static char *save_document(aos_pool_t *pool, mxml_node_t *doc, int *len)
{
    char first[OSS_COMPLETE_XML_FIRST_BUFFER];
    /* mxmlSaveString returns the full length the document needs, without the terminator, even when
       the buffer was too small. */
    int needed = mxmlSaveString(doc, first, sizeof first, MXML_NO_CALLBACK);
    if (needed < 0)
        return NULL;
    /* Example: a 10000-byte document returns 10000, which is not below 8191, so 10001 bytes are
       allocated and the document is saved again. Any length of 8191 or more takes this second
       pass. */
    if (needed < OSS_COMPLETE_XML_FIRST_BUFFER - 1) {
        *len = needed;
        return apr_pstrndup(pool, first, (apr_size_t)needed);
    }
    char *whole = apr_palloc(pool, (apr_size_t)needed + 1);
    needed = mxmlSaveString(doc, whole, needed + 1, MXML_NO_CALLBACK);
    *len = needed;
    return needed < 0 ? NULL : whole;
}

int64_t oss_build_complete_multipart_upload_body(aos_pool_t *pool, const aos_list_t *part_list, aos_list_t *body)
{
    mxml_node_t *doc = mxmlNewXML("1.0");
    mxml_node_t *root = mxmlNewElement(doc, "CompleteMultipartUpload");
    const aos_list_t *node;
    aos_list_for_each(node, part_list)
    {
        const oss_complete_part_content_t *content = aos_list_entry(node, const oss_complete_part_content_t);
        mxml_node_t *part = mxmlNewElement(root, "Part");
        add_text_element(part, "PartNumber", &content->part_number, pool);
        add_text_element(part, "ETag", &content->etag, pool);
    }
    int len = 0;
    char *text = save_document(pool, doc, &len);
    /* The tree is no longer needed; the text lives in the pool. */
    mxmlDelete(doc);
    if (text == NULL)
        return AOSE_OUT_MEMORY;
    aos_buf_t *buf = aos_create_buf(pool, 0);
    /* The buffer wraps the pool text without copying, with its read position at the start and its
       end at the text's end. */
    buf->start = buf->pos = (uint8_t *)text;
    buf->last = buf->end = (uint8_t *)text + len;
    aos_list_add_tail(&buf->node, body);
    return len;
}
