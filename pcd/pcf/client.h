// The master store: values by subdomain and key, in one XML file for each product payload.
//
// A session reads a file once, and nothing reaches a file before a commit; between sessions the
// last commit wins. A subdomain that the session does not know is loaded on demand, from the first
// file of the configuration folder whose name contains it.
//
// Any thread may call these functions. Each holds the store's machine-wide semaphore while it
// works; since that may be missing or taken over, threads that share a session need a lock of their
// own. Each answers kInvalidArgument for a null pointer or an empty text. A failed allocation
// passes through as std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcd/pcf/result.h"

namespace talvo::pcf {

class PCFClientSession;

// Stores a new, empty session, which the caller owns until it closes it.
PCFClientResult PCFClientCreateSession(PCFClientSession** session);

// Destroys the session whatever the commit answers. Without `commit` its changes are discarded.
PCFClientResult PCFClientCloseSession(PCFClientSession* session, bool commit);

// Writes the file of every loaded payload and its mirror copy, or deletes the file when the
// payload's own subdomain has no key left. kWriteFailed when any of that failed; the rest is done
// all the same, and the session keeps its changes for the next commit.
PCFClientResult PCFClientCommitSession(PCFClientSession* session);

// Loads a file, all of it or nothing: behind what is loaded already, or with `merge` over it. With
// `followDriver` the file of the payload's driver is loaded too, if it can be.
PCFClientResult PCFClientLoadConfigXML(PCFClientSession* session, const char* path, bool merge,
                                       bool followDriver);

// `size` is that of the buffer which the value is meant for, terminator included, and not 0.
// kNotFound for a subdomain that cannot be loaded; kNoKey and kValueTooLong leave `value` empty.
PCFClientResult PCFClientGetValueForKeyInSubDomain(PCFClientSession* session, std::string* value,
                                                   std::uint32_t size, const char* key,
                                                   const char* subDomain);

// The value and the key must be UTF-8. A subdomain that cannot be loaded gives the load's result.
PCFClientResult PCFClientSetValueForKeyInSubDomain(PCFClientSession* session, const char* value,
                                                   const char* key, const char* subDomain);

// Both answer kNoKey for a subdomain that cannot be loaded. A missing key is no failure.
PCFClientResult PCFClientRemoveKeyInSubDomain(PCFClientSession* session, const char* key,
                                              const char* subDomain);
PCFClientResult PCFClientRemoveAllKeysInSubDomain(PCFClientSession* session, const char* subDomain);

// Replaces the list with the keys in ascending order: none for a subdomain that cannot be loaded.
PCFClientResult PCFClientAllKeysInSubDomain(PCFClientSession* session,
                                            std::vector<std::string>* keys, const char* subDomain);

// Replaces the list with the subdomains of each layer in turn. Loads nothing.
PCFClientResult PCFClientAllSubDomains(PCFClientSession* session,
                                       std::vector<std::string>* subDomains);

// kOk once an element of a file was named by its item "defaultTalvoCode", else kNoDefaultKey.
PCFClientResult PCFClientUsingFile(PCFClientSession* session);

}  // namespace talvo::pcf
