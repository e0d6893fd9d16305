/*
 * Signs requests with the OSS header scheme. oss_sign_request ensures a date header, then
 * oss_get_string_to_sign builds the text line by line: method, Content-MD5, Content-Type, date,
 * the sorted "x-oss-" headers, the "/"-prefixed resource and the sorted signed sub-resources. That
 * text is signed with HMAC-SHA1 under the secret, Base64-encoded, and put into the "Authorization:
 * OSS id:signature" header. Everything built lives in the request's pool.
 */
#include "oss_auth.h"

#include "aos_buf.h"
#include "aos_hmac.h"
#include "aos_log.h"
#include "aos_util.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#define OSS_MAX_RESOURCE_LEN 2047

/* Query keys that name a sub-resource and so enter the signature; compared case-sensitively. */
static const char *const signed_sub_resources[] = {
    "acl", "uploadId", "uploads", "partNumber", "response-content-type", "response-content-language",
    "response-expires", "response-cache-control", "response-content-disposition", "response-content-encoding",
    "append", "position", "lifecycle", "delete", "live", "status", "comp", "vod", "startTime", "endTime",
    "x-oss-process", "security-token"};

static int is_signed_sub_resource(const char *key)
{
    for (size_t i = 0; i < sizeof signed_sub_resources / sizeof signed_sub_resources[0]; ++i) {
        if (strcmp(key, signed_sub_resources[i]) == 0)
            return 1;
    }
    return 0;
}

static const char *method_word(http_method_e method)
{
    static const char *const words[] = {"GET", "HEAD", "PUT", "POST", "DELETE"};
    /* The table is indexed directly by the enum value, so its word order must follow the enum.
       Values outside the range sign as "UNKNOWN". */
    return method >= HTTP_GET && method <= HTTP_DELETE ? words[method] : "UNKNOWN";
}

static void append_line(aos_pool_t *pool, aos_buf_t *buf, const char *text)
{
    /* A missing header still adds its empty line, which keeps the later lines in their fixed
       positions. */
    if (text != NULL)
        aos_buf_append_string(pool, buf, text, (int)strlen(text));
    aos_buf_append_string(pool, buf, "\n", 1);
}

static int append_date(aos_pool_t *pool, aos_buf_t *buf, const aos_table_t *headers)
{
    /* "x-oss-date" takes precedence over "Date", matching oss_sign_request, which adds "Date" only
       when "x-oss-date" is absent. */
    const char *date = apr_table_get(headers, "x-oss-date");
    if (date == NULL || *date == '\0')
        date = apr_table_get(headers, "Date");
    if (date == NULL || *date == '\0') {
        aos_error_log("http header date is empty.");
        return AOSE_INVALID_ARGUMENT;
    }
    append_line(pool, buf, date);
    return AOSE_OK;
}

static void trim_blanks(const char **begin, int *len)
{
    while (*len > 0 && (**begin == ' ' || **begin == '\t')) {
        ++*begin;
        --*len;
    }
    while (*len > 0 && ((*begin)[*len - 1] == ' ' || (*begin)[*len - 1] == '\t'))
        --*len;
}

/* The "x-oss-" headers in natural order, one "name:value" line each. */
static int append_canonical_headers(aos_pool_t *pool, aos_buf_t *buf, const aos_table_t *headers)
{
    const apr_array_header_t *entries = apr_table_elts(headers);
    const apr_table_entry_t *entry = (const apr_table_entry_t *)entries->elts;
    /* One extra slot keeps the allocation nonzero when the table is empty. */
    const char **names = apr_palloc(pool, sizeof(char *) * (size_t)(entries->nelts + 1));
    const char **values = apr_palloc(pool, sizeof(char *) * (size_t)(entries->nelts + 1));
    int count = 0;
    for (int i = 0; i < entries->nelts; ++i) {
        if (strncasecmp(entry[i].key, "x-oss-", 6) != 0)
            continue;
        char *name = apr_pstrdup(pool, entry[i].key);
        for (int c = 0; c < 3; ++c)
            name[c] = (char)tolower((unsigned char)name[c]);
        names[count++] = name;
    }
    /* The values are looked up after sorting, by the lowercased name; APR table lookups ignore
       case. */
    aos_natural_sort(names, count);
    for (int i = 0; i < count; ++i)
        values[i] = apr_table_get(headers, names[i]);

    char *line = malloc(OSS_MAX_HEADER_LEN + 1);
    if (line == NULL) {
        aos_error_log("malloc %d memory failed.", OSS_MAX_HEADER_LEN + 1);
        return AOSE_OVER_MEMORY;
    }
    int rc = AOSE_OK;
    for (int i = 0; i < count && rc == AOSE_OK; ++i) {
        const char *value = values[i] ? values[i] : "";
        int value_len = (int)strlen(value);
        trim_blanks(&value, &value_len);
        const int len = snprintf(line, OSS_MAX_HEADER_LEN + 1, "%s:%.*s", names[i], value_len, value);
        /* A result over OSS_MAX_HEADER_LEN means snprintf cut the line; the loop stops and the
           buffer is still freed. */
        if (len > OSS_MAX_HEADER_LEN) {
            aos_error_log("user meta header too many, %d > %d.", len, OSS_MAX_HEADER_LEN);
            rc = AOSE_INVALID_ARGUMENT;
        } else {
            aos_buf_append_string(pool, buf, line, len);
            aos_buf_append_string(pool, buf, "\n", 1);
        }
    }
    free(line);
    return rc;
}

static int append_sub_resources(aos_pool_t *pool, aos_buf_t *buf, const aos_table_t *params)
{
    const apr_array_header_t *entries = apr_table_elts(params);
    const apr_table_entry_t *entry = (const apr_table_entry_t *)entries->elts;
    const char **keys = apr_palloc(pool, sizeof(char *) * (size_t)(entries->nelts + 1));
    int count = 0;
    for (int i = 0; i < entries->nelts; ++i) {
        /* Keys outside the fixed list, such as "max-parts", stay out of the signature even though
           they are in the URL. */
        if (is_signed_sub_resource(entry[i].key))
            keys[count++] = entry[i].key;
    }
    aos_natural_sort(keys, count);
    char piece[AOS_MAX_QUERY_ARG_LEN];
    for (int i = 0; i < count; ++i) {
        const char sep = i == 0 ? '?' : '&';
        const char *value = apr_table_get(params, keys[i]);
        /* Values are signed raw, not percent-encoded. Example: {uploadId:"U", partNumber:"3",
           foo:"1"} gives "?partNumber=3&uploadId=U". */
        const int len = value == NULL || *value == '\0'
                            ? snprintf(piece, sizeof piece, "%c%s", sep, keys[i])
                            : snprintf(piece, sizeof piece, "%c%s=%s", sep, keys[i], value);
        if (len >= AOS_MAX_QUERY_ARG_LEN) {
            aos_error_log("http query params too long, %.64s.", keys[i]);
            return AOSE_INVALID_ARGUMENT;
        }
        aos_buf_append_string(pool, buf, piece, len);
    }
    return AOSE_OK;
}

int oss_get_string_to_sign(aos_pool_t *pool, http_method_e method, const char *canon_res,
                           const aos_table_t *headers, const aos_table_t *params, aos_string_t *out)
{
    aos_buf_t *buf = aos_create_buf(pool, 1024);
    append_line(pool, buf, method_word(method));
    append_line(pool, buf, apr_table_get(headers, "Content-MD5"));
    append_line(pool, buf, apr_table_get(headers, "Content-Type"));
    int rc = append_date(pool, buf, headers);
    if (rc == AOSE_OK)
        rc = append_canonical_headers(pool, buf, headers);
    if (rc != AOSE_OK)
        return rc;
    aos_buf_append_string(pool, buf, canon_res, (int)strlen(canon_res));
    if ((rc = append_sub_resources(pool, buf, params)) != AOSE_OK)
        return rc;
    out->data = (char *)buf->pos;
    out->len = aos_buf_size(buf);
    return AOSE_OK;
}

void oss_hmac_sha1_base64(aos_pool_t *pool, const aos_string_t *key, const aos_string_t *text, aos_string_t *out)
{
    unsigned char digest[AOS_SHA1_DIGEST_LEN];
    aos_hmac_sha1(digest, (const unsigned char *)key->data, key->len, (const unsigned char *)text->data, text->len);
    /* For the 20-byte SHA-1 digest this is 28 Base64 bytes plus a NUL. */
    char *encoded = apr_palloc(pool, (AOS_SHA1_DIGEST_LEN + 2) / 3 * 4 + 1);
    out->len = aos_base64_encode(digest, AOS_SHA1_DIGEST_LEN, encoded);
    encoded[out->len] = '\0';
    out->data = encoded;
}

int oss_sign_request(aos_http_request_t *req, const oss_config_t *config)
{
    const char *resource = req->resource ? req->resource : "";
    /* The limit is checked before the "/" is added, so the canonical resource is at most 2047
       bytes. */
    if (strlen(resource) >= OSS_MAX_RESOURCE_LEN) {
        aos_error_log("http resource too long, %.64s.", resource);
        return AOSE_INVALID_ARGUMENT;
    }
    const char *canon_res = apr_psprintf(req->pool, "/%s", resource);
    if (apr_table_get(req->headers, "x-oss-date") == NULL) {
        char date[AOS_MAX_GMT_TIME_LEN];
        const int rc = aos_get_gmt_str_time(date);
        if (rc != AOSE_OK)
            return rc;
        /* The date is stored in the headers before signing, so the signed date and the sent date
           are the same. */
        apr_table_set(req->headers, "Date", date);
    }
    aos_string_t to_sign;
    int rc = oss_get_string_to_sign(req->pool, req->method, canon_res, req->headers, req->query_params, &to_sign);
    if (rc != AOSE_OK)
        return rc;
    aos_string_t signature;
    oss_hmac_sha1_base64(req->pool, &config->access_key_secret, &to_sign, &signature);
    apr_table_set(req->headers, "Authorization",
                  apr_psprintf(req->pool, "OSS %.*s:%.*s", config->access_key_id.len, config->access_key_id.data,
                               signature.len, signature.data));
    return AOSE_OK;
}
