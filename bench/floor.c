/*
 * The floor for plainsift's speed: the same input splitting and the same
 * system calls per name (a status check, an open of a regular file, one
 * read of four bytes, a close), with buffered output and no tests at all.
 */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK (128 * 1024)
#define NAME_LIMIT 4095

static char in[NAME_LIMIT + BLOCK + 1];
static char out[NAME_LIMIT + BLOCK + 1];
static size_t out_len;

static int is_sep(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

static void flush_out(void)
{
	size_t done = 0;
	while (done < out_len) {
		ssize_t w = write(1, out + done, out_len - done);
		if (w <= 0)
			_exit(1);
		done += (size_t)w;
	}
	out_len = 0;
}

static void handle(char *name, size_t len)
{
	struct stat st;
	unsigned char header[4];
	int fd;

	if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
		return;
	fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return;
	if (read(fd, header, sizeof header) < 0)
		header[0] = 0;
	close(fd);
	memcpy(out + out_len, name, len);
	out_len += len;
	out[out_len++] = '\n';
}

int main(void)
{
	size_t pos = 0, end = 0;
	int at_end = 0;

	for (;;) {
		size_t p = pos, q;
		while (p < end && is_sep((unsigned char)in[p]))
			p++;
		q = p;
		while (q < end && !is_sep((unsigned char)in[q]))
			q++;
		if (q < end || (at_end && q > p)) {
			in[q] = '\0';
			if (q - p <= NAME_LIMIT)
				handle(in + p, q - p);
			pos = q < end ? q + 1 : q;
			continue;
		}
		if (at_end)
			break;
		if (q - p > NAME_LIMIT)
			p = end;	/* too long to be a name: drop it */
		memmove(in, in + p, end - p);
		end -= p;
		pos = 0;
		flush_out();
		ssize_t n = read(0, in + end, BLOCK);
		if (n <= 0)
			at_end = 1;
		else
			end += (size_t)n;
	}
	flush_out();
	return 0;
}
