#pragma once

#include <cstdio>

namespace muhe {

class AppContext;
class CredentialInput;

// muhe-sms-service --set-login [folder]: asks for the ERP's server, database, login and password,
// tests the login as the database dialog does and, only when SQL Server accepts it, stores it in
// the folder's DBConfig (making srvdbcfg.db, owner only, when there is none). Returns the exit
// status: 0 stored, kExitLoginRefused when the server refused the login, 1 for other failures.
int runSetLogin(AppContext& context, CredentialInput& input, std::FILE* out, std::FILE* err);

// muhe-sms-service --set-gateway [folder]: asks for the gateway account, password, access code and
// signature (none may be blank, as in the gateway dialog) and stores them in DBConfig, keeping the
// stored gateway type. Returns 0 when stored, else 1.
int runSetGateway(AppContext& context, CredentialInput& input, std::FILE* out, std::FILE* err);

} // namespace muhe
