// The answers for one file of the asset tree: made once when the page-origin handler is
// built, and the answers to ranged requests cut from them.
#pragma once

#include <string_view>

#include "host/core/page_origin/page_origin_answer.h"

namespace zelnory {

struct FileAnswers {
    PageOriginAnswer whole;  // 200 with the file's bytes
    // The file served as an index document: the page scripts put in when it is HTML,
    // otherwise the same as `whole`. Never cut into ranges: its bytes are not the file's.
    PageOriginAnswer document;
};

FileAnswers MakeFileAnswers(std::string_view tree_path, std::string_view data);

// The answer for a request with one Range header of this value: `whole` when the header is
// not worth honouring, 416 when no range fits, a view of the file's bytes for one range, a
// multipart body of its own for several.
PageOriginAnswer RangedFileAnswer(const FileAnswers& file, std::string_view range);

}  // namespace zelnory
