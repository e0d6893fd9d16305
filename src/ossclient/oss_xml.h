/* The XML bodies of OSS through Mini-XML. */
#ifndef OSS_XML_H
#define OSS_XML_H

#include "aos_define.h"
#include "oss_define.h"

#include <mxml.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Joins the body buffers and loads them as XML with opaque text; 0 or -996. The caller deletes
 * `*root` with mxmlDelete. */
int aos_parse_xml_body(aos_pool_t *pool, const aos_list_t *body, mxml_node_t **root);
/* The outermost element of a loaded document, past the XML declaration. */
mxml_node_t *oss_xml_document_element(mxml_node_t *root);
/* The text of the first `name` element anywhere under `root`, copied into the pool; NULL if absent. */
const char *oss_xml_element_text(aos_pool_t *pool, mxml_node_t *root, const char *name);

int oss_upload_id_parse_from_body(aos_pool_t *pool, const aos_list_t *body, aos_string_t *upload_id);
int oss_list_parts_parse_from_body(aos_pool_t *pool, const aos_list_t *body, oss_list_upload_part_params_t *params);
/* The CompleteMultipartUpload document for `part_list` (of oss_complete_part_content_t) as one
 * buffer appended to `body`; returns its length. */
int64_t oss_build_complete_multipart_upload_body(aos_pool_t *pool, const aos_list_t *part_list, aos_list_t *body);

#ifdef __cplusplus
}
#endif

#endif
