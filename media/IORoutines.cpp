// SPDX-License-Identifier: GPL-3.0-or-later
// Raw sectors of logical drives, named by drive number.

#include "media/IORoutines.h"
