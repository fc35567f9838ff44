// The consumer's own library named "gif".
int consumer_gif_answer() { return 2; }
