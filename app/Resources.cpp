#include "app/Resources.h"

#include <QtGlobal>

void initFrameworkResources()
{
    Q_INIT_RESOURCE(Framework);
}
