#pragma once

// Everything a caller of the cloud client needs in one include.
#include "cloudapi/APIRet.h"
#include "cloudapi/CloudConfig.h"
#include "cloudapi/CloudOperator.h"
#include "cloudapi/Color.h"
#include "cloudapi/Development.h"
#include "cloudapi/Factory.h"
#include "cloudapi/FS.h"
#include "cloudapi/IAM.h"
#include "cloudapi/Orra.h"
#include "cloudapi/Proxy.h"
#include "cloudapi/Repo.h"
#include "cloudapi/Search.h"
#include "cloudapi/ServiceAvailability.h"
#include "cloudapi/TokenAPI.h"
