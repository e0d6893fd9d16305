#pragma once

// The process-wide set-up of everything the upload engine sends with: libcurl and the object
// storage library. Every program that uses the engine calls initialiseUploadEngine() once on its
// main thread before any worker thread exists (libcurl's global set-up is not thread-safe), and
// shutDownUploadEngine() after the last worker has ended.

// False when a library could not be set up; then no upload can run. A second call while the engine
// is up only adds a libcurl reference.
bool initialiseUploadEngine();

// Releases the object storage library (its mutex, pools and cached handles) and one libcurl reference.
void shutDownUploadEngine();
