// The database session's connection.
#include "kpload.h"

#include <eqrt.h>

#include <string>

// Opens the database session through the embedded-SQL runtime and returns 1 when sqlca.sqlcode is
// zero or positive after the connect, 0 otherwise.
int dbconnect(const char *database, const char *effective_user, const char *real_user,
              const char *password)
{
    std::string user_option;
    if (effective_user != nullptr && effective_user[0] != '\0')
        user_option = std::string("+user=") + effective_user;

    QXsqInit(&sqlca);
    // Connect options are switched on only when a user option or a password goes with the connect.
    if (!user_option.empty() || password != nullptr) QXLQssSetSqlio(QX_ITEM_CONNECT_OPTIONS, 1);
    if (real_user != nullptr) QXsqUser(real_user);
    // The null pointer ends the variadic option list in both forms.
    if (password != nullptr)
        QXsqConnect(0, database, "-dbms_password", password, user_option.c_str(),
                    static_cast<const char *>(nullptr));
    else
        QXsqConnect(0, database, user_option.c_str(), static_cast<const char *>(nullptr));
    return sqlca.sqlcode >= 0 ? 1 : 0;
}
