#pragma once

#include <string_view>

namespace varno {

// Whether a variable's or header's name says its value is a secret, read by whole words of the
// name (split at '_', '-', '.' and at changes of case): one of KEY, TOKEN, SECRET, PASSWORD,
// PASSWD, PAT, CREDENTIAL, CREDENTIALS or APIKEY, or the whole name is the header Authorization
// or Proxy-Authorization. A name whose last word makes it a path, a name, an e-mail address, a
// URL, a host, a port, a folder or a level (API_KEY_PATH, TOKEN_URL) is never a secret.
//
// Stricter than the add-server form's hint: it decides, with nobody reviewing it, what onboarding
// moves into the vault and what an agent is warned about, so PATH, PYTHONPATH or GIT_AUTHOR_NAME
// must never be taken for secrets.
bool isSecretName(std::string_view name);

}  // namespace varno
