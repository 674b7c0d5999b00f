// The file-download module: link test, naming and open policy.
#pragma once
#include "file_download/file_link.hpp"
#include "file_download/file_name.hpp"
#include "file_download/name_length.hpp"
#include "file_download/numbered.hpp"
#include "file_download/open_policy.hpp"
