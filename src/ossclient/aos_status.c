/*
 * Builds and reads the outcome of one operation. A status starts with an empty request id, is
 * counted as success only for an HTTP 2xx code, and takes its error code and message from an error
 * answer's XML body.
 */
#include "aos_status.h"

#include "aos_buf.h"
#include "aos_log.h"
#include "oss_xml.h"

#include <mxml.h>
#include <string.h>

aos_status_t *aos_status_create(aos_pool_t *pool)
{
    aos_status_t *s = apr_pcalloc(pool, sizeof *s);
    s->req_id = "";
    return s;
}

/* Stores the string pointers without copying, so those strings must outlive the status. */
aos_status_t *aos_status_set(aos_status_t *s, int code, const char *error_code, const char *error_msg)
{
    s->code = code;
    s->error_code = (char *)error_code;
    s->error_msg = (char *)error_msg;
    return s;
}

/* Library codes are negative and fail; for example, 204 passes, while 304 and -996 do not. */
int aos_status_is_ok(const aos_status_t *s) { return s->code > 0 && s->code / 100 == 2; }

void aos_status_parse_from_body(aos_pool_t *pool, const aos_list_t *body, int code, aos_status_t *s)
{
    s->code = code;
    /* An empty body, unparsable XML or a root other than Error all give UnknownError. A missing
       Code or Message leaves that field as it was. */
    if (aos_list_empty(body)) {
        s->error_code = AOS_UNKNOWN_ERROR_CODE;
        return;
    }
    mxml_node_t *root = NULL;
    if (aos_parse_xml_body(pool, body, &root) != AOSE_OK) {
        s->error_code = AOS_UNKNOWN_ERROR_CODE;
        return;
    }
    mxml_node_t *error = oss_xml_document_element(root);
    const char *name = error ? mxmlGetElement(error) : NULL;
    if (name == NULL || strcmp(name, "Error") != 0) {
        aos_error_log("Xml format invalid, root node name is not Error.\n");
        /* Logs at most the first 1024 characters of the body. */
        aos_error_log("Xml Content:%.1024s\n", aos_buf_list_content(pool, body));
        s->error_code = AOS_UNKNOWN_ERROR_CODE;
    } else {
        const char *value = oss_xml_element_text(pool, root, "Code");
        if (value != NULL)
            s->error_code = (char *)value;
        value = oss_xml_element_text(pool, root, "Message");
        if (value != NULL)
            s->error_msg = (char *)value;
    }
    mxmlDelete(root);
}
