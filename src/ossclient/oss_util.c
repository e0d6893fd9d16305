/*
 * Builds, addresses, sends and judges a single OSS request. oss_init_request creates the request
 * and response in the options' pool and applies the security token. oss_init_object_request then
 * chooses the host and path for a bucket and object. oss_send_request signs last, after host, uri
 * and headers are set, and passes the request to oss_process_request, which runs the curl
 * transport and turns the outcome into an aos_status_t. oss_check_crc_consistent is applied
 * afterwards to uploads.
 */
#include "oss_util.h"

#include "aos_log.h"
#include "aos_util.h"
#include "oss_auth.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

void oss_init_request(const oss_request_options_t *options, http_method_e method, aos_http_request_t **req,
                      aos_table_t *params, aos_table_t *headers, aos_http_response_t **resp)
{
    *req = aos_http_request_create(options->pool);
    *resp = aos_http_response_create(options->pool);
    (*req)->method = method;
    /* When a table is NULL, the request keeps the one aos_http_request_create gave it. */
    if (params != NULL)
        (*req)->query_params = params;
    if (headers != NULL)
        (*req)->headers = headers;
    const aos_string_t *token = &options->config->sts_token;
    /* The token goes into whichever headers table the request now has, so a table passed in by the
       caller gains it too. */
    if (!aos_is_null_string(token))
        apr_table_set((*req)->headers, "x-oss-security-token", aos_pstrdup(options->pool, token));
}

static int is_dotted_ipv4(const char *host)
{
    const in_addr_t address = inet_addr(host);
    return address != INADDR_NONE && address != 0;
}

void oss_init_object_request(const oss_request_options_t *options, const aos_string_t *bucket,
                             const aos_string_t *object, aos_http_request_t *req)
{
    aos_pool_t *pool = options->pool;
    const oss_config_t *config = options->config;
    const char *endpoint = aos_pstrdup(pool, &config->endpoint);
    /* An endpoint with no scheme leaves proto empty, and the whole endpoint becomes the host. */
    req->proto = "";
    if (strncmp(endpoint, "http://", 7) == 0)
        req->proto = "http://";
    else if (strncmp(endpoint, "https://", 8) == 0)
        req->proto = "https://";
    const char *host = endpoint + strlen(req->proto);

    /* The resource is always "bucket/object", whichever addressing style is chosen below. */
    req->resource = apr_psprintf(pool, "%.*s/%.*s", bucket->len, bucket->data, object->len, object->data);
    /* inet_addr needs the bare address: a port would make every IPv4 endpoint look like a name. */
    const char *colon = strrchr(host, ':');
    const char *host_only = colon ? apr_pstrndup(pool, host, (apr_size_t)(colon - host)) : host;
    if (config->is_cname) {
        req->host = apr_pstrdup(pool, host);
        req->uri = aos_pstrdup(pool, object);
    } else if (is_dotted_ipv4(host_only)) {
        req->host = apr_pstrdup(pool, host);
        req->uri = apr_psprintf(pool, "%.*s/%.*s", bucket->len, bucket->data, object->len, object->data);
    } else {
        /* Example: bucket "b" and host "endpoint.test" give host "b.endpoint.test" with uri just
           the object name. */
        req->host = apr_psprintf(pool, "%.*s.%s", bucket->len, bucket->data, host);
        req->uri = aos_pstrdup(pool, object);
    }
}

static const char *request_id(const aos_http_response_t *resp)
{
    const char *id = apr_table_get(resp->headers, "x-oss-request-id");
    if (id == NULL)
        id = apr_table_get(resp->headers, "x-img-request-id");
    /* An empty string when neither header is present, so req_id is never NULL. */
    return id ? id : "";
}

aos_status_t *oss_process_request(const aos_http_controller_t *ctl, aos_http_request_t *req, aos_http_response_t *resp)
{
    aos_status_t *s = aos_status_create(ctl->pool);
    aos_http_transport_t *t = aos_http_transport_create(ctl->pool);
    t->req = req;
    t->resp = resp;
    t->controller = (aos_http_controller_t *)ctl;
    /* A transport failure keeps the controller's reason text. Otherwise the HTTP status becomes
       the code, and any status that is not ok has its error read from the body. */
    const int rc = aos_curl_http_transport_perform(t);
    if (rc != AOSE_OK) {
        aos_status_set(s, rc, AOS_HTTP_IO_ERROR_CODE, ctl->reason);
    } else {
        s->code = resp->status;
        if (!aos_status_is_ok(s))
            aos_status_parse_from_body(ctl->pool, &resp->body, resp->status, s);
    }
    s->req_id = (char *)request_id(resp);
    return s;
}

aos_status_t *oss_send_request(const oss_request_options_t *options, aos_http_request_t *req, aos_http_response_t *resp)
{
    const int rc = oss_sign_request(req, options->config);
    /* A request that cannot be signed is never sent. */
    if (rc != AOSE_OK)
        return aos_status_set(aos_status_create(options->pool), rc, AOS_CLIENT_ERROR_CODE, NULL);
    return oss_process_request(options->ctl, req, resp);
}

void oss_check_crc_consistent(const oss_request_options_t *options, const aos_http_request_t *req,
                              const aos_http_response_t *resp, aos_status_t *s)
{
    /* Nothing is checked after a failure or when CRC checking is off in the controller's options. */
    if (!aos_status_is_ok(s) || !options->ctl->options->enable_crc)
        return;
    const char *server = apr_table_get(resp->headers, "x-oss-hash-crc64ecma");
    /* A response without the CRC header leaves `s` as it is. */
    if (server == NULL)
        return;
    /* The value is an unsigned 64-bit number; half of all CRCs lie above INT64_MAX. */
    if (strtoull(server, NULL, 10) != req->crc64) {
        /* The server's value is printed with at most 32 characters. */
        aos_error_log("crc64 mismatch, sent:%" APR_UINT64_T_FMT " answered:%.32s", req->crc64, server);
        aos_status_set(s, AOSE_CRC_INCONSISTENT_ERROR, AOS_INCONSISTENT_ERROR_CODE, NULL);
    }
}
