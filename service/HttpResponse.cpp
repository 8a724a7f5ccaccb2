/*
 * Closes a reply file's descriptor when its File is destroyed.
 */
#include "HttpResponse.h"

#include <unistd.h>

namespace kavira::service {

HttpResponse::File::~File()
{
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace kavira::service
