import { describe, expect, test } from 'vitest';
import { embedFor } from './embedRules';

const video = (id: string) =>
  `https://www.youtube.com/embed/${id}?rel=0&modestbranding=1&autohide=1&showinfo=0`;

describe('the embed of an address', () => {
  test.each([
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3', video('dQw4w9WgXcQ')],
    ['http://youtu.be/dQw4w9WgXcQ', video('dQw4w9WgXcQ')],
    ['https://youtube.com/embed/dQw4w9WgXcQextra', video('dQw4w9WgXcQ')],
    ['https://x.example/?next=youtube.com/watch?v=a_b-c1234567', video('a_b-c123456')],
    ['https://youtu.be/dQw4w9WgXcQ"onload="x', video('dQw4w9WgXcQ')],
    ['https://www.youtube.com/watch?v=tooShort', 'preview'],
    ['https://youtubexcom/watch?v=dQw4w9WgXcQ', 'preview'],
    ['https://youtuxbe/dQw4w9WgXcQ', 'preview'],
    [
      'https://www.twitch.tv/some_channel',
      'https://player.twitch.tv/?channel=some_channel&parent=localhost&autoplay=false',
    ],
    ['https://player.twitch.tv/?channel=x', 'preview'],
    ['https://twitchxtv/abc', 'preview'],
    [
      'https://www.tiktok.com/@user/video/7234567890123?lang=pl',
      'https://www.tiktok.com/player/v1/7234567890123?autoplay=0&controls=1&music_info=0&description=0',
    ],
    [
      'https://tiktok.com/a/video/1/b/video/22x',
      'https://www.tiktok.com/player/v1/22?autoplay=0&controls=1&music_info=0&description=0',
    ],
    ['https://www.tiktok.com/video/123', 'preview'],
    ['https://tiktokxcom/@u/video/123', 'preview'],
    ['https://kick.com/streamer_1', 'https://player.kick.com/streamer_1'],
    ['https://player.kick.com/streamer', 'preview'],
    ['https://kolvane.app/invite/123', 'none'],
    ['https://www.kolvane.app/invite/9', 'none'],
    ['https://example.org/page', 'preview'],
  ])('%s', (address, expected) => {
    const embed = embedFor(address);
    expect(embed.kind === 'player' ? embed.src : embed.kind).toBe(expected);
  });

  test('player boxes: the video and stream sites are wide, the short-video site tall', () => {
    const wide = embedFor('https://youtu.be/dQw4w9WgXcQ');
    const tall = embedFor('https://www.tiktok.com/@u/video/1');
    expect(wide).toMatchObject({ aspectRatio: '16 / 9', maxWidth: 500, allowFullScreen: true });
    expect(tall).toMatchObject({
      aspectRatio: '9 / 16',
      maxWidth: 310,
      allow: 'autoplay; encrypted-media',
    });
  });
});
