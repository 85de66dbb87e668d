// SPDX-License-Identifier: GPL-3.0-or-later
// Where the running program lives: GetExePath() and GetExeDir(), which are
// part of the environment services.
#pragma once

#include "app/Utils.h"
