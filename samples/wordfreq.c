/* wordfreq.c - counts the words of its input, most frequent first. */

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct word {
	char *text;		/* the word, lower case */
	unsigned long count;	/* how often it came */
};

static struct word *words;
static size_t nwords, room;

/* find: the entry for text, made when it is new. */
static struct word *
find(const char *text)
{
	size_t i;

	for (i = 0; i < nwords; i++)
		if (strcmp(words[i].text, text) == 0)
			return &words[i];
	if (nwords == room) {
		room = room ? 2 * room : 64;
		words = realloc(words, room * sizeof *words);
		if (words == NULL) {
			perror("wordfreq");
			exit(1);
		}
	}
	words[nwords].text = strdup(text);
	words[nwords].count = 0;
	return &words[nwords++];
}

static int
bycount(const void *a, const void *b)
{
	const struct word *x = a, *y = b;

	return (x->count < y->count) - (x->count > y->count);
}

int
main(void)
{
	char text[128];
	size_t n = 0, i;
	int c;

	while ((c = getchar()) != EOF) {
		if (isalpha(c) && n < sizeof text - 1) {
			text[n++] = (char)tolower(c);
			continue;
		}
		if (n > 0) {
			text[n] = '\0';
			find(text)->count++;
			n = 0;
		}
	}
	qsort(words, nwords, sizeof *words, bycount);
	for (i = 0; i < nwords; i++)
		printf("%7lu %s\n", words[i].count, words[i].text);
	return 0;
}
